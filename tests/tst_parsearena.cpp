#include "parsearena.h"

#include <QTest>
#include <cstring>
#include <map>
#include <vector>

using namespace orvello;

class ParseArenaTest : public QObject
{
    Q_OBJECT

private slots:
    void blocksHoldTheirSizeWithoutOverlap()
    {
        ParseArena arena;
        std::map<char*, std::size_t> blocks;
        // Sizes around every class boundary, up to blocks larger than one chunk.
        for (std::size_t size :
             {0, 1, 15, 16, 17, 1023, 1024, 1025, 1280, 1281, 4096, 5000, 1 << 20, 70 << 20}) {
            auto* block = static_cast<char*>(arena.allocate(size));
            QVERIFY(reinterpret_cast<std::uintptr_t>(block) % 8 == 0);
            std::memset(block, static_cast<int>(size & 0x7f), size);
            blocks[block] = size;
        }
        char* previousEnd = nullptr;
        for (const auto& [block, size] : blocks) {
            QVERIFY(block >= previousEnd);
            for (std::size_t i = 0; i < size; i += 4093)
                QCOMPARE(block[i], static_cast<char>(size & 0x7f));
            previousEnd = block + size;
        }
    }

    // Pages are faulted in on another thread just ahead of the parser: what is written stays,
    // across chunks and across documents.
    void blocksKeepTheirContentWhilePagesAreWarmed()
    {
        ParseArena arena;
        for (int document = 0; document < 2; ++document) {
            std::vector<char*> blocks;
            for (int i = 0; i < 150000; ++i) { // about 150 MiB: three chunks
                blocks.push_back(static_cast<char*>(arena.allocate(1000)));
                std::memset(blocks.back(), (i + document) % 251, 1000);
            }
            for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
                const char expected = static_cast<char>((i + document) % 251);
                if (blocks[i][0] != expected || blocks[i][999] != expected)
                    QFAIL(qPrintable(QStringLiteral("block %1 of document %2 changed").arg(i).arg(document)));
            }
            arena.reset();
        }
    }

    void freedBlocksAreReusedAndResetStartsOver()
    {
        ParseArena arena;
        void* first = arena.allocate(100);
        arena.deallocate(first);
        QCOMPARE(arena.allocate(97), first); // same size class
        arena.allocate(3000);
        arena.allocate(100 << 20); // a second chunk, unmapped by reset
        arena.reset();
        QCOMPARE(arena.allocate(100), first); // the first chunk is used again from its start
    }
};

QTEST_GUILESS_MAIN(ParseArenaTest)
#include "tst_parsearena.moc"
