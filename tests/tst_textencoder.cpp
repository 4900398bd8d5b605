/*
 * Checks how charset names become encoding targets and how a TextEncoder turns UTF-8 text, given
 * in pieces, into that target's bytes. encodingTargetNamed yields an optional target that holds a
 * charset and a byte-order mark. A TextEncoder built from it takes each piece through encode and
 * then closes with finish, whose bytes complete the text. replacedCharacters reports a running
 * count of the characters the target could not hold.
 */
#include "testsupport.h"
#include "textencoder.h"

#include <QTest>
#include <clocale>

using namespace orvello;
using test::bytesOf;

namespace {

// What an encoder makes of `pieces`, given one after the other, and its end.
QByteArray encodedPieces(const EncodingTarget& target, const QList<QByteArray>& pieces)
{
    // A fresh encoder for each call, so a mark already written, a shift state or a replacement
    // count never carries over from another row.
    TextEncoder encoder(target);
    QByteArray bytes;
    for (const QByteArray& piece : pieces) {
        const std::string_view encoded = encoder.encode(test::view(piece));
        // Each piece's output is appended before the next encode call, so the bytes stay in the
        // order the pieces were given.
        bytes.append(encoded.data(), qsizetype(encoded.size()));
    }
    // finish runs after every piece. With no pieces it is the only call, and the "nothing at all
    // with a mark" row still expects the mark, so that mark must come from here.
    const std::string_view end = encoder.finish();
    return bytes.append(end.data(), qsizetype(end.size()));
}

} // namespace

class TextEncoderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // "system" must mean UTF-8 here.
        if (!std::setlocale(LC_ALL, "C.UTF-8"))
            std::setlocale(LC_ALL, "C");
    }

    void targets_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QByteArray>("charset"); // empty: UTF-8 as it is
        // The bytes the target puts before the text; empty when it has none.
        QTest::addColumn<QByteArray>("mark");

        // Expects plain UTF-8 only because initTestCase has already set a UTF-8 locale.
        QTest::newRow("system in a UTF-8 locale")
            << QByteArray("system") << true << QByteArray() << QByteArray();
        QTest::newRow("UTF-8") << QByteArray("utf-8") << true << QByteArray() << QByteArray();
        QTest::newRow("an alias of UTF-8") << QByteArray("utf8") << true << QByteArray() << QByteArray();
        // Written in upper case here and in lower case in piecesMakeTheWhole, so names are matched
        // without regard to case.
        QTest::newRow("UTF-8 with its mark, any case")
            << QByteArray("UTF-8-BOM") << true << QByteArray() << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("UTF-16LE with its mark")
            << QByteArray("utf-16le") << true << QByteArray("UTF-16LE") << QByteArray("\xFF\xFE");
        QTest::newRow("a name ICU knows")
            << QByteArray("windows-1252") << true << QByteArray("windows-1252") << QByteArray();
        QTest::newRow("a name ICU does not know")
            << QByteArray("no-such-charset") << false << QByteArray() << QByteArray();
        QTest::newRow("no name") << QByteArray() << false << QByteArray() << QByteArray();
        // The explicit length of 7 keeps the NUL and the "x", so the name is refused rather than
        // cut short to "utf-8".
        QTest::newRow("a name with a NUL in it")
            << QByteArray("utf-8\0x", 7) << false << QByteArray() << QByteArray();
    }

    void targets()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, known);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, mark);
        const std::optional<EncodingTarget> target = encodingTargetNamed(test::view(name));
        QCOMPARE(target.has_value(), known);
        // An unknown name has no charset or mark to check.
        if (!target)
            return;
        QCOMPARE(bytesOf(target->charset), charset);
        QCOMPARE(QByteArray(target->byteOrderMark.data(), qsizetype(target->byteOrderMark.size())), mark);
    }

    // Pieces give the bytes of the whole text: a byte-order mark once, a stateful character
    // set's shifts as for the text in one piece.
    void piecesMakeTheWhole_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("whole");

        QTest::newRow("UTF-8 with its mark")
            << QByteArray("utf-8-bom") << QList<QByteArray>{"a", "", "\xC3\xA9"}
            << QByteArray("\xEF\xBB\xBF"
                          "a\xC3\xA9");
        // The length of 6 is needed because the expected bytes hold NULs, where a plain C string
        // would stop.
        QTest::newRow("UTF-16LE with its mark") << QByteArray("utf-16le") << QList<QByteArray>{"a", "b"}
                                                << QByteArray("\xFF\xFE"
                                                              "a\0b\0",
                                                              6);
        // ISO-2022-JP shifts into JIS X 0208 for the first two pieces and back to ASCII only at the end.
        QTest::newRow("a stateful character set")
            << QByteArray("ISO-2022-JP") << QList<QByteArray>{"\xE6\x97\xA5", "\xE6\x9C\xAC"}
            << QByteArray("\x1B$BF|K\\\x1B(B");
        QTest::newRow("nothing at all with a mark")
            << QByteArray("utf-8-bom") << QList<QByteArray>{} << QByteArray("\xEF\xBB\xBF");
    }

    void piecesMakeTheWhole()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, whole);
        // Dereferenced without a check, so every row's encoding must be a name that
        // encodingTargetNamed knows.
        QCOMPARE(encodedPieces(*encodingTargetNamed(test::view(encoding)), pieces), whole);
    }

    // Characters the set cannot hold become "?", one for each, and are counted across pieces.
    void replacedCharactersAreCounted()
    {
        TextEncoder encoder(*encodingTargetNamed("ISO-8859-1"));
        QCOMPARE(bytesOf(std::string(encoder.encode("caf\xC3\xA9 \xE2\x82\xAC"))), QByteArray("caf\xE9 ?"));
        // One replacement after the first piece.
        QCOMPARE(encoder.replacedCharacters(), 1u);
        QCOMPARE(bytesOf(std::string(encoder.encode("\xF0\x9F\x99\x82\xE6\x97\xA5x"))), QByteArray("??x"));
        // Two more in the second piece give 3 in all, so the count adds up across encode calls
        // instead of restarting.
        QCOMPARE(encoder.replacedCharacters(), 3u);
        // ISO-8859-1 keeps no state, so finish has nothing left to write.
        QCOMPARE(encoder.finish().size(), 0u);
        // A new encoder starts at zero.
        QCOMPARE(TextEncoder(*encodingTargetNamed("utf-8")).replacedCharacters(), 0u);
    }
};

QTEST_GUILESS_MAIN(TextEncoderTest)
#include "tst_textencoder.moc"
