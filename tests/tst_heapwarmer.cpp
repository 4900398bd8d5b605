#include "heapwarmer.h"

#include <QTest>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace orvello;

// The warmer faults in pages the parser's thread may be writing at that moment: nothing written,
// before it started or while it runs, may change.
class TestHeapWarmer : public QObject
{
    Q_OBJECT

private slots:
    void keepsWhatIsWrittenWhileTheHeapGrows()
    {
        constexpr std::size_t Block = 1000; // below malloc's threshold for a mapping of its own
        constexpr int Blocks = 300'000;     // about 300 MB: several steps of the heap's growth
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(Blocks);
        const auto fill = [&](int count) {
            for (int index = 0; index < count; ++index) {
                blocks.push_back(std::make_unique_for_overwrite<char[]>(Block));
                std::memset(blocks.back().get(), static_cast<unsigned char>(blocks.size()), Block);
            }
        };
        fill(Blocks / 10);
        {
            const HeapWarmer warmer;
            fill(Blocks - Blocks / 10);
            blocks.erase(blocks.begin() + Blocks / 2, blocks.end()); // freed, the heap may shrink
            fill(Blocks / 2);
        }
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            const auto expected = static_cast<char>(static_cast<unsigned char>(index + 1));
            const char* block = blocks[index].get();
            if (std::any_of(block, block + Block, [&](char byte) { return byte != expected; }))
                QFAIL(qPrintable(QStringLiteral("block %1 changed").arg(index)));
        }
    }
};

QTEST_GUILESS_MAIN(TestHeapWarmer)
#include "tst_heapwarmer.moc"
