/*
 * Tests the character-set handling of the HTML reader: which encoding a run of bytes is taken to
 * be, what text each encoding's bytes become, and what CSV the batch command writes for whole
 * pages. Each `_data` function builds rows, and its slot fetches one row and compares a result
 * with the expected value. Rows come from byte strings written inline, from html5lib `.dat` files,
 * or from decoding-case JSON under the shared directory. When the shared directory or its files
 * are missing, the rows that depend on them are skipped. The results compared come from
 * `htmlEncoding`, `encodingNameForLabel`, `decodeHtmlAs`, `readHtmlBytes`, or the command's output
 * file.
 */
#include "charset.h"
#include "htmltables.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvello;
using test::bytesOf;
using test::view;

// Holds the Qt Test data-driven cases; the static helpers are shared by the slots below and are
// not run as tests themselves.
class CharsetTest : public QObject
{
    Q_OBJECT

    // The row's `document` converted by the batch command gives the row's `csv`.
    static void convertsTo()
    {
        // Called from a slot whose data function declared the `document` and `csv` columns, so
        // both fetches find their row.
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, csv);
        QTemporaryDir folder;
        // A fresh temporary folder per row keeps one row's `page_1.csv` from being read by the
        // next.
        test::writeFile(folder.filePath(QStringLiteral("page.html")), document);
        // The command runs with the folder as its working directory, so the relative name
        // `page.html` resolves there and the output lands beside it.
        const test::ProcessResult result = test::runCli({QStringLiteral("page.html")}, folder.path());
        // Stderr is compared before the exit code so that a failure shows the command's own
        // message rather than only a non-zero status.
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.exitCode, 0);
        // The CSV is compared byte for byte, so the expected rows end in CRLF.
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("page_1.csv"))), csv);
    }

    // ASCII text in UTF-16 without a byte-order mark.
    static QByteArray utf16(const QByteArray& ascii, bool bigEndian)
    {
        // Each ASCII byte is paired with a zero byte, so "<p" becomes 3C 00 70 00 little-endian or
        // 00 3C 00 70 big-endian; bytes above 0x7F would not give valid UTF-16.
        QByteArray bytes;
        for (const char c : ascii)
            bytes += bigEndian ? QByteArray(1, '\0') + c : QByteArray(1, c) + '\0';
        return bytes;
    }

    // The labels of the browser's decoding cases: each label and the encoding it names.
    static QJsonObject decodingCaseLabels()
    {
        // Without a shared directory there is nothing to read, and the empty object makes the
        // callers skip.
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            return {};
        // A missing or malformed file gives a null document whose `object()` is empty, which the
        // callers treat the same as a missing directory.
        return QJsonDocument::fromJson(
                   test::readAll(shared + QStringLiteral("/conformance/whatwg-decode/labels.json")))
            .object();
    }

private slots:
    // The character-set cases of the html5lib test suite: `#data` is the start of a document,
    // `#encoding` the encoding a browser picks for it.
    void html5libCases_data()
    {
        // `expected` holds the encoding name as written in the `.dat` file; the slot compares it
        // without regard to case.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected");
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("../shared is absent: no html5lib character-set cases to run");
        const QDir dir(shared + QStringLiteral("/conformance/html5lib-encoding"));
        // Sorting by name keeps row names and their order stable from run to run.
        const QStringList files = dir.entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            QSKIP("../shared holds no html5lib character-set cases");
        for (const QString& file : files) {
            const QByteArray content = test::readAll(dir.filePath(file));
            // Numbers the records within one file, so a row is named like "tests1.dat #3".
            int number = 0;
            // Each record is "#data\n", the document, "\n#encoding\n", the name and a newline;
            // `start` walks from record to record and is -1 when none is left.
            for (qsizetype start = content.indexOf("#data\n"); start >= 0;) {
                // Skips the six bytes of "#data\n" so that `start` points at the document's first
                // byte.
                start += 6;
                // The document ends before the newline that precedes "#encoding", so that newline
                // is not part of the row's bytes.
                const qsizetype split = content.indexOf("\n#encoding\n", start);
                // A record without an encoding part fails the data function and names the file it
                // came from.
                QVERIFY2(split >= 0, qPrintable(file));
                // Eleven is the length of "\n#encoding\n", so `nameStart` is the first byte of the
                // name.
                const qsizetype nameStart = split + 11;
                const QByteArray expected =
                    content.mid(nameStart, content.indexOf('\n', nameStart) - nameStart);
                QTest::addRow("%s #%d", qPrintable(file), ++number)
                    << content.mid(start, split - start) << expected;
                // Searching for "\n#data\n" rather than "#data\n" matches only a marker at the
                // start of a line, not one that appears inside a document.
                start = content.indexOf("\n#data\n", nameStart);
                // Adding one moves past the leading newline onto the marker, and the loop then
                // adds six again.
                start = start < 0 ? -1 : start + 1;
            }
        }
    }

    void html5libCases()
    {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        // Both sides are lower-cased because the files write names such as "windows-1252" in any
        // case.
        QCOMPARE(bytesOf(htmlEncoding(view(document))).toLower(), expected.toLower());
    }

    // Every label the web knows, and the encoding a browser takes it for (null: the replacement
    // encoding).
    void labels_data()
    {
        // `expected` is the name `encodingNameForLabel` must give for `label`.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        const QJsonObject labels = decodingCaseLabels();
        if (labels.isEmpty())
            QSKIP("../shared holds no labels of decoding cases");
        // Each key of the JSON object becomes one row, named by the label itself.
        for (auto label = labels.begin(); label != labels.end(); ++label)
            QTest::newRow(qPrintable(label.key()))
                << label.key() << (label->isNull() ? QStringLiteral("replacement") : label->toString());
    }

    void labels()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        // Only the result is lower-cased, so the row passes only when the name stored in the JSON
        // is lower case.
        QCOMPARE(QString::fromStdString(encodingNameForLabel(label.toStdString())).toLower(), expected);
        // Letter case and the whitespace around it count for nothing.
        const QString padded = QStringLiteral(" \t") + label.toUpper() + QStringLiteral("\n");
        QCOMPARE(QString::fromStdString(encodingNameForLabel(padded.toStdString())).toLower(), expected);
    }

    // The text a browser's decoder gives for bytes of every encoding: whole index tables, what
    // an invalid byte or pair becomes, which byte after an error is read again, what input cut
    // short ends with. Each encoding is reached through a label that names it.
    void decodesAsTheBrowser_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // Labels are read once and searched for each case file, so every encoding is reached the
        // way a page would name it.
        const QJsonObject labels = decodingCaseLabels();
        // The case files are JSON objects with an `encoding` name and a `cases` array whose items
        // have `what`, `bytes` in hex and the expected `text`.
        const QDir dir(test::sharedDir() + QStringLiteral("/conformance/whatwg-decode/cases"));
        const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            QSKIP("../shared holds no decoding cases");
        for (const QString& file : files) {
            const QJsonObject content = QJsonDocument::fromJson(test::readAll(dir.filePath(file))).object();
            const QString encoding = content[QStringLiteral("encoding")].toString();
            QString label;
            // Keeps the first key, in the object's key order, whose value names this file's
            // encoding; a null value stands for "replacement", as in `labels_data`.
            for (auto entry = labels.begin(); entry != labels.end() && label.isEmpty(); ++entry) {
                const QString named = entry->isNull() ? QStringLiteral("replacement") : entry->toString();
                if (named == encoding)
                    label = entry.key();
            }
            // Fails the data function when no label maps to the file's encoding, because such rows
            // could never be decoded.
            QVERIFY2(!label.isEmpty(), qPrintable(encoding));
            const QJsonArray cases = content[QStringLiteral("cases")].toArray();
            // An empty `cases` array fails as well, so a file that was cut short does not pass by
            // adding no rows.
            QVERIFY2(!cases.isEmpty(), qPrintable(file));
            for (const QJsonValue& decodingCase : cases) {
                const QJsonObject fields = decodingCase.toObject();
                QTest::addRow("%s: %s", qPrintable(encoding),
                              qPrintable(fields[QStringLiteral("what")].toString()))
                    << QByteArray::fromHex(fields[QStringLiteral("bytes")].toString().toLatin1()) << label
                    << fields[QStringLiteral("text")].toString();
            }
        }
    }

    void decodesAsTheBrowser()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        // The label goes through the same lookup that `labels` tests, and an empty name means the
        // lookup failed.
        const std::string encoding = encodingNameForLabel(label.toStdString());
        QVERIFY(!encoding.empty());
        // `decodeHtmlAs` is given the encoding directly, so no sniffing is involved and only the
        // decoder is tested.
        const std::string text = decodeHtmlAs(view(bytes), encoding);
        const QString actual = QString::fromStdString(text);
        if (actual != expected) {
            // The first character that differs, not the whole text of a few thousand.
            qsizetype at = 0;
            // Stops at the first unit that differs or at the end of the shorter text.
            while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
                ++at;
            // With "ab" against the browser's "ac" this reports "at 1 of 2: U+0062 where the
            // browser has U+0063"; a side that has already ended shows U+0000.
            QFAIL(qPrintable(QStringLiteral("at %1 of %2: U+%3 where the browser has U+%4")
                                 .arg(at)
                                 .arg(expected.size())
                                 .arg(at < actual.size() ? actual[at].unicode() : 0, 4, 16, QChar('0'))
                                 .arg(at < expected.size() ? expected[at].unicode() : 0, 4, 16, QChar('0'))));
        }
    }

    void sniffing_data()
    {
        // `expected` is the exact name `htmlEncoding` must give, case included.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected");
        // Twenty-six bytes long, and the label is written without the hyphen after "iso".
        const QByteArray latin2 = "<meta charset=\"iso8859-2\">";
        // A byte-order mark decides alone, so the "latin1" declaration after it is not used.
        QTest::newRow("UTF-8 byte-order mark beats a declaration")
            << QByteArray("\xEF\xBB\xBF<meta charset=\"latin1\">é") << QByteArray("UTF-8");
        // The explicit length keeps the zero bytes, which the C-string constructor would stop at.
        QTest::newRow("UTF-16LE byte-order mark")
            << QByteArray("\xFF\xFE<\0a\0", 6) << QByteArray("UTF-16LE");
        QTest::newRow("UTF-16BE byte-order mark")
            << QByteArray("\xFE\xFF\0<\0a", 6) << QByteArray("UTF-16BE");
        QTest::newRow("charset, unquoted, odd case")
            << QByteArray("<META CharSet=KOI8-R>") << QByteArray("KOI8-R");
        QTest::newRow("http-equiv with content")
            << QByteArray("<meta http-equiv='content-type' content='text/html;charset = \"shift_jis\"'>")
            << QByteArray("Shift_JIS");
        // Only a `content` attribute together with `http-equiv` declares a charset, so this falls
        // back to windows-1252.
        QTest::newRow("content without http-equiv counts for nothing")
            << QByteArray("<meta content='text/html; charset=koi8-r'>") << QByteArray("windows-1252");
        QTest::newRow("latin1 means windows-1252")
            << QByteArray("<meta charset=latin1>") << QByteArray("windows-1252");
        QTest::newRow("us-ascii means windows-1252")
            << QByteArray("<meta charset=us-ascii>") << QByteArray("windows-1252");
        // A meta naming UTF-16 is read as UTF-8, because ASCII markup could not be UTF-16.
        QTest::newRow("a declared UTF-16 means UTF-8")
            << QByteArray("<meta charset=utf-16le>") << QByteArray("UTF-8");
        QTest::newRow("x-user-defined reads as windows-1252")
            << QByteArray("<meta charset=x-user-defined>") << QByteArray("windows-1252");
        // The unknown label is skipped and the next meta is used, and "cp1251" names windows-1251.
        QTest::newRow("an unknown label is passed over")
            << QByteArray("<meta charset=klingon><meta charset=cp1251>") << QByteArray("windows-1251");
        QTest::newRow("a meta inside a comment is not one")
            << QByteArray("<!-- <meta charset=koi8-r> --><p>") << QByteArray("windows-1252");
        QTest::newRow("a meta inside an attribute value is not one")
            << QByteArray("<a title=\"<meta charset=koi8-r>\">x</a>") << QByteArray("windows-1252");
        QTest::newRow("valid UTF-8 without a declaration")
            << QByteArray("<p>Grüße “x”</p>") << QByteArray("UTF-8");
        QTest::newRow("Latin-1 bytes without a declaration") << QByteArray("<p>Gr\xFC\xDF"
                                                                           "e \x93x\x94</p>")
                                                             << QByteArray("windows-1252");
        QTest::newRow("UTF-8 cut inside a character") << QByteArray("<p>\xC3") << QByteArray("windows-1252");
        QTest::newRow("ASCII without a declaration")
            << QByteArray("<p>plain</p>") << QByteArray("windows-1252");
        // Four plus 1010 plus three bytes come before the meta, so it starts at byte 1017 and ends
        // at byte 1042, across the 1024 boundary.
        QTest::newRow("a meta across byte 1024")
            << QByteArray("<!--") + QByteArray(1010, 'x') + "-->" + latin2 << QByteArray("ISO-8859-2");
        // The meta starts after 5015 bytes of title and is still found; the trailing 0xE9 is
        // invalid UTF-8, which keeps a UTF-8 guess from winning.
        QTest::newRow("a meta after a long head")
            << QByteArray("<title>") + QByteArray(5000, 'x') + "</title>" + latin2 + "\xE9"
            << QByteArray("ISO-8859-2");
        QTest::newRow("the first meta wins") << latin2 + "<meta charset=utf-8>" << QByteArray("ISO-8859-2");
        QTest::newRow("XML declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"koi8-r\"?><html>") << QByteArray("KOI8-R");
        // Ten bytes spell "<?xml" in UTF-16LE, which identifies the encoding without any mark.
        QTest::newRow("UTF-16LE XML declaration without byte-order mark")
            << QByteArray("<\0?\0x\0m\0l\0", 10) << QByteArray("UTF-16LE");

        // Read as what they hold where a browser garbles them.
        const QByteArray page = "\r\n<!DOCTYPE html><html><head><title>Prices</title></head><body>";
        QTest::newRow("UTF-16LE markup without byte-order mark")
            << utf16(page, false) << QByteArray("UTF-16LE");
        QTest::newRow("UTF-16BE markup without byte-order mark")
            << utf16(page, true) << QByteArray("UTF-16BE");
        // Four characters are eight bytes, and that is enough for the UTF-16 guess.
        QTest::newRow("UTF-16 of four characters") << utf16("<p>x", false) << QByteArray("UTF-16LE");
        // Three characters, six bytes, are not enough.
        QTest::newRow("UTF-16 of three characters is too short")
            << utf16("<p>", false) << QByteArray("windows-1252");
        // Once the bytes are taken as UTF-16, the meta's KOI8-R is ignored.
        QTest::newRow("UTF-16 markup with a meta naming another encoding")
            << utf16("<meta charset=koi8-r><p>", false) << QByteArray("UTF-16LE");
        // Zero bytes that alternate with text but form no markup do not lead to UTF-16.
        QTest::newRow("NULs between letters that are no markup")
            << utf16("Prices of the day", false) << QByteArray("windows-1252");
        // A single unit above ASCII, 0xFC 0x00, is enough to rule out the UTF-16 guess here.
        QTest::newRow("UTF-16 with a character beyond ASCII at its start")
            << utf16("<p>Preise f", false) + QByteArray("\xFC\0", 2) + utf16("r heute", false)
            << QByteArray("windows-1252");
        // Zero bytes only in the first few positions, followed by plain bytes, are not taken as
        // UTF-16.
        QTest::newRow("NULs in one place only")
            << QByteArray("<\0p\0>\0xy</p>", 12) << QByteArray("windows-1252");

        // Thirty-three characters in 37 bytes, because each of the four accented letters takes two
        // bytes.
        const QByteArray sentence = "<p>Grüße aus Köln und Zürich.</p>"; // four characters beyond ASCII
        // Four sentences give 16 valid two-byte characters in 148 bytes.
        const QByteArray accented = sentence.repeated(4);
        QTest::newRow("UTF-8 with one stray Latin-1 byte") << accented + "caf\xE9" << QByteArray("UTF-8");
        // 128 valid characters with 8 stray bytes keep UTF-8, while the next row's 144 with 9
        // stray bytes do not.
        QTest::newRow("UTF-8 with eight stray bytes among enough valid ones")
            << accented.repeated(8) + QByteArray(8, '\xE9') << QByteArray("UTF-8");
        QTest::newRow("UTF-8 with nine stray bytes")
            << accented.repeated(9) + QByteArray(9, '\xE9') << QByteArray("windows-1252");
        // Three sentences plus "Grüße aus Köln" make 15 valid characters, one short of the 16 in
        // `accented`, and that flips the result.
        QTest::newRow("UTF-8 with fewer than 16 valid characters a stray byte")
            << sentence.repeated(3) + "<p>Grüße aus Köln</p>caf\xE9" << QByteArray("windows-1252");
        // A lead byte cut off at the very end does not count against UTF-8.
        QTest::newRow("UTF-8 cut at the end inside a character") << accented + "\xC3" << QByteArray("UTF-8");
        // The repeated multi-byte text has no declaration, and the expected result is windows-1252
        // rather than a guess of Shift_JIS.
        QTest::newRow("Shift_JIS without a declaration")
            << QByteArray("<p>\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67</p>")
                   .repeated(8)
            << QByteArray("windows-1252");
    }

    void sniffing()
    {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        // Unlike `html5libCases`, the name must match exactly, case included.
        QCOMPARE(bytesOf(htmlEncoding(view(document))), expected);
    }

    void decoding_data()
    {
        // `expected` is the text after decoding, compared as a QString.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8 byte-order mark removed") << QByteArray("\xEF\xBB\xBFé") << QStringLiteral("é");
        // The bytes AC 20 are U+20AC little-endian, after the mark FF FE.
        QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFEh\0\xAC\x20", 6) << QStringLiteral("h€");
        // The single byte left over after "h" becomes one U+FFFD.
        QTest::newRow("UTF-16BE, odd last byte")
            << QByteArray("\xFE\xFF\0h\0", 5) << QStringLiteral("h\uFFFD");
        QTest::newRow("windows-1252 euro and curly quotes")
            << QByteArray("\x80 \x93q\x94 \xE9") << QStringLiteral("€ “q” é");
        // Bytes that windows-1252 leaves unassigned map to the C1 control with the same number
        // rather than to U+FFFD.
        QTest::newRow("windows-1252 unassigned bytes are C1 controls")
            << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
        // The meta is plain ASCII and decodes unchanged; only the bytes after it test the table.
        QTest::newRow("windows-1253 unassigned byte") << QByteArray("<meta charset=windows-1253>\xAA\xE1")
                                                      << QStringLiteral("<meta charset=windows-1253>\uFFFDα");
        QTest::newRow("windows-1255 0xCA") << QByteArray("<meta charset=windows-1255>\xCA")
                                           << QStringLiteral("<meta charset=windows-1255>\u05BA");
        // "tis-620" is a label that reaches windows-874.
        QTest::newRow("windows-874 unassigned bytes") << QByteArray("<meta charset=tis-620>\xDB\xFF")
                                                      << QStringLiteral("<meta charset=tis-620>\uFFFD\uFFFD");
        QTest::newRow("KOI8-U") << QByteArray("<meta charset=koi8-u>\xAE\xBE\xC1")
                                << QStringLiteral("<meta charset=koi8-u>ўЎа");
        // A lead byte before a non-continuation byte gives one U+FFFD, whether it stands alone
        // (C3) or has a partial tail (E2 82). ED A0 80 and F0 80 80 give one U+FFFD per byte.
        QTest::newRow("declared UTF-8 with broken sequences")
            << QByteArray("<meta charset=utf-8>a\xC3 \xE2\x82z \xED\xA0\x80 \xF0\x80\x80 \xFF")
            << QStringLiteral(
                   "<meta charset=utf-8>a\uFFFD \uFFFDz \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD");
        QTest::newRow("ISO-8859-2") << QByteArray("<meta charset=latin2>\xB1")
                                    << QStringLiteral("<meta charset=latin2>ą");
        QTest::newRow("ISO-8859-16") << QByteArray("<meta charset=iso-8859-16>\xA4\xAA\xE9")
                                     << QStringLiteral("<meta charset=iso-8859-16>€Șé");
        QTest::newRow("Shift_JIS") << QByteArray("<meta charset=sjis>\x93\xFA\x96\x7B")
                                   << QStringLiteral("<meta charset=sjis>日本");
        QTest::newRow("EUC-KR") << QByteArray("<meta charset=euc-kr>\xC7\xD1")
                                << QStringLiteral("<meta charset=euc-kr>한");
        QTest::newRow("GBK") << QByteArray("<meta charset=gb2312>\xD6\xD0")
                             << QStringLiteral("<meta charset=gb2312>中");
        QTest::newRow("Big5") << QByteArray("<meta charset=big5>\xA4\xA4")
                              << QStringLiteral("<meta charset=big5>中");
        QTest::newRow("windows-1251")
            << QByteArray("<meta charset=cp1251>\xC6") << QStringLiteral("<meta charset=cp1251>Ж");
        // The replacement encoding turns the whole document, meta included, into a single U+FFFD.
        QTest::newRow("replacement") << QByteArray("<meta charset=iso-2022-kr>abc")
                                     << QStringLiteral("\uFFFD");
        const QByteArray markup = "<p>Price of the day:</p><p>today ";
        QTest::newRow("UTF-16LE without byte-order mark")
            << utf16(markup, false) + QByteArray("\xAC\x20", 2) << QString::fromLatin1(markup) + "€";
        QTest::newRow("UTF-16BE without byte-order mark")
            << utf16(markup, true) + QByteArray("\x20\xAC", 2) << QString::fromLatin1(markup) + "€";
        // Only the two bad bytes, 0xE9 and the cut-off 0xC3 at the end, become U+FFFD; the valid
        // UTF-8 around them is kept.
        QTest::newRow("UTF-8 but for a stray byte")
            << QByteArray("<p>Grüße aus Köln und Zürich.</p>").repeated(8) + "caf\xE9 \xC3"
            << QStringLiteral("<p>Grüße aus Köln und Zürich.</p>").repeated(8) + "caf\uFFFD \uFFFD";
        // Each byte 0xA1 becomes U+0E01, three bytes in UTF-8, so 100000 input bytes give 300000
        // output bytes.
        QTest::newRow("output longer than input")
            << QByteArray("<meta charset=windows-874>") + QByteArray(100000, '\xA1')
            << QStringLiteral("<meta charset=windows-874>") + QString(100000, QChar(0x0E01));
    }

    void decoding()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        // `converted` holds the decoded text; this row requires it to be set, since every document
        // here needs converting.
        const HtmlReading reading = readHtmlBytes(view(document));
        QVERIFY(reading.converted);
        // The result is UTF-8 in a std::string and is turned into a QString for comparison.
        QCOMPARE(QString::fromStdString(*reading.converted), expected);
    }

    // Past the 1024 bytes the prescan reads, a `<meta>` counts as a browser counts it: as an
    // element its parser builds in the document's head. The expected texts are the browser's.
    void lateMetaAsTheBrowserReadsIt_data()
    {
        // `csv` is the exact file the command must write for `document`.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("csv");
        // Eight bytes of tags plus 1100 letters, 1108 bytes in all, push everything after it
        // beyond the 1024-byte prescan.
        const QByteArray longParagraph = "<p>" + QByteArray(1100, 'x') + "</p>\n";
        // Its 1119 bytes keep the parser inside the head, which the next `<meta>` needs to count.
        const QByteArray longTitle = "<html><head><title>" + QByteArray(1100, 'T') + "</title>";
        // Files of a megabyte or more are mapped by the parser process rather than read.
        const QByteArray megabyteTitle = "<html><head><title>" + QByteArray(1 << 20, 'T') + "</title>";
        // Valid UTF-8, so its rows show that a late meta that is not counted leaves the UTF-8
        // reading unchanged.
        const QByteArray utf8Table = "<table><tr><td>café</td><td>naïve €</td></tr></table>\n";
        const QByteArray utf8Csv = "café,naïve €\r\n";
        // Enough French that the browser's own guess for undeclared bytes is windows-1252 too.
        const QByteArray latinTable = "<table><tr><td>Un caf\xE9 cr\xE8me tr\xE8s l\xE9ger</td>"
                                      "<td>na\xEFve \xB1 d\xE9j\xE0 vu</td></tr></table>\n";
        // The same bytes read through windows-1252.
        const QByteArray windows1252Csv = "Un café crème très léger,naïve ± déjà vu\r\n";
        // The same bytes read through ISO-8859-2: 0xE8 is č rather than è, 0xEF is ď, 0xB1 is ą
        // and 0xE0 is ŕ, while 0xE9 is é in both.
        const QByteArray latin2Csv = "Un café crčme trčs léger,naďve ą déjŕ vu\r\n";
        const QByteArray latin2Meta = "<meta charset=\"iso-8859-2\">";

        // In these rows the meta sits inside a script, textarea, comment, attribute, title or
        // style, where the parser builds no element, so the CSV stays UTF-8.
        QTest::newRow("in a script") << longParagraph + utf8Table +
                                            "<script>var s='<meta charset=\"iso-8859-1\">';</script>\n"
                                     << utf8Csv;
        QTest::newRow("in a textarea")
            << longParagraph + utf8Table + "<textarea><meta charset=\"koi8-r\"></textarea>\n"
            << utf8Csv;
        QTest::newRow("in a comment") << longParagraph + utf8Table + "<!-- <meta charset=\"koi8-r\"> -->\n"
                                      << utf8Csv;
        QTest::newRow("in an attribute value")
            << longParagraph + utf8Table + "<p title='<meta charset=\"koi8-r\">'>t</p>\n"
            << utf8Csv;
        QTest::newRow("in the title") << "<html><head><title>" + QByteArray(1100, 'T') +
                                             "<meta charset=\"koi8-r\"></title></head><body>" + utf8Table
                                      << utf8Csv;
        QTest::newRow("in a style sheet")
            << longParagraph + utf8Table + "<style>/* <meta charset=\"koi8-r\"> */</style>\n"
            << utf8Csv;
        // A meta in a template is not counted either, so the undeclared Latin bytes stay
        // windows-1252.
        QTest::newRow("in a template")
            << longTitle + "<template>" + latin2Meta + "</template></head><body>" + latinTable
            << windows1252Csv;
        QTest::newRow("in the body") << longParagraph + latinTable + latin2Meta + "\n" << windows1252Csv;
        QTest::newRow("after the head's end tag")
            << longTitle + "</head>" + latin2Meta + "<body>" + latinTable << windows1252Csv;
        QTest::newRow("in a script of a megabyte-long file")
            << megabyteTitle + "</head><body>" + latinTable + "<script>'" + latin2Meta + "'</script>"
            << windows1252Csv;
        // The meta is an element in the head, past byte 1024, so the page is read again as
        // ISO-8859-2.
        QTest::newRow("late in the head")
            << longTitle + latin2Meta + "</head><body>" + latinTable << latin2Csv;
        // A late meta that is counted wins even over valid UTF-8: "iso-8859-1" means windows-1252,
        // so "é" becomes "Ã©" and "€" becomes "â‚¬".
        QTest::newRow("late in the head of a UTF-8 file")
            << longTitle + "<meta charset=\"iso-8859-1\"></head><body>" + utf8Table
            << QByteArray("cafÃ©,naÃ¯ve â‚¬\r\n");
        QTest::newRow("late in the head, after a megabyte")
            << megabyteTitle + latin2Meta + "</head><body>" + latinTable << latin2Csv;
        // Text in the head does not stop the meta after it from being counted.
        QTest::newRow("late in the head, after text")
            << longTitle + "text" + latin2Meta + latinTable << latin2Csv;
        QTest::newRow("late in a noscript, as http-equiv")
            << longTitle +
                   "<noscript><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">"
                   "</noscript></head><body>" +
                   latinTable
            << latin2Csv;
        // The unknown label is passed over and the next meta takes effect.
        QTest::newRow("late, after one with an unknown label")
            << longTitle + "<meta charset=\"bogus\">" + latin2Meta + latinTable << latin2Csv;
        // A meta naming the encoding already in use settles the matter, so the ISO-8859-2 meta
        // after it changes nothing.
        QTest::newRow("late, after one naming the encoding in use")
            << longTitle + "<meta charset=\"windows-1252\">" + latin2Meta + latinTable << windows1252Csv;
        // A late meta naming UTF-16 means UTF-8, so each Latin byte, invalid in UTF-8, becomes
        // U+FFFD.
        QTest::newRow("late, naming UTF-16")
            << longTitle + "<meta charset=\"utf-16le\"></head><body>" + latinTable
            << QByteArray(
                   "Un caf\uFFFD cr\uFFFDme tr\uFFFDs l\uFFFDger,na\uFFFDve \uFFFD d\uFFFDj\uFFFD vu\r\n");
        // A body meta within the first 1024 bytes is found by the prescan.
        QTest::newRow("in the body, in the first 1024 bytes")
            << "<div>d</div>" + latin2Meta + latinTable << latin2Csv;
    }

    void lateMetaAsTheBrowserReadsIt() { convertsTo(); }

    // Pages a browser garbles although what they hold is plain, converted by the batch command.
    void undeclaredPagesReadAsWritten_data()
    {
        // Rows are run by `convertsTo`, which writes each document to a file and converts it.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("csv");
        const QByteArray table =
            "<!DOCTYPE html>\n<table><tr><td>Preis</td><td>12 \xE2\x82\xAC</td></tr></table>\n";
        QByteArray utf16le, utf16be;
        // Only BMP characters occur, so one QChar is one UTF-16 unit: "€" (U+20AC) becomes AC 20
        // in `utf16le` and 20 AC in `utf16be`.
        for (const QChar c : QString::fromUtf8(table)) {
            utf16le += QByteArray(1, char(c.unicode() & 0xFF)) + char(c.unicode() >> 8);
            utf16be += QByteArray(1, char(c.unicode() >> 8)) + char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16LE without byte-order mark") << utf16le << QByteArray("Preis,12 €\r\n");
        QTest::newRow("UTF-16BE without byte-order mark") << utf16be << QByteArray("Preis,12 €\r\n");
        // The stray 0xE9 alone becomes U+FFFD in the CSV, and the four valid rows after it keep
        // the UTF-8 reading.
        QTest::newRow("UTF-8 with a stray Latin-1 byte")
            << "<table><tr><td>Grüße aus Köln und Zürich</td><td>caf\xE9</td></tr>\n" +
                   QByteArray("<tr><td>Grüße aus Köln und Zürich</td><td>ok</td></tr>\n").repeated(4) +
                   "</table>"
            << "Grüße aus Köln und Zürich,caf\uFFFD\r\n" +
                   QByteArray("Grüße aus Köln und Zürich,ok\r\n").repeated(4);
    }

    void undeclaredPagesReadAsWritten() { convertsTo(); }

    void validUtf8PassesUnchanged()
    {
        // The explicit 32 keeps the embedded zero byte and the "x" after it; the bytes are
        // 3+7+2+6+2+4+4+2+1+1.
        const QByteArray document("<p>Grüße, 日本, 😀</p>\r\n\0x", 32);
        const HtmlReading reading = readHtmlBytes(view(document));
        // Valid UTF-8 is named without any declaration, and the zero byte does not stop it from
        // being taken as UTF-8.
        QCOMPARE(reading.encoding, std::string("UTF-8"));
        QVERIFY(!reading.converted); // read where it lies, not copied
    }
};

// Builds a `main` that runs every private slot, with no GUI application object.
QTEST_GUILESS_MAIN(CharsetTest)
#include "tst_charset.moc"
