#include "parsearena.h"

#include <QTest>

#include <cstring>
#include <map>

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
        for (std::size_t size : {0, 1, 15, 16, 17, 1023, 1024, 1025, 1280, 1281, 4096, 5000, 1 << 20, 70 << 20}) {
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
