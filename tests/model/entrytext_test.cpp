// The entry's compact texts: shared texts kept once, the packed date, the child list.
#include "model/entrytext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/favorites.h"
#include "model/storedresult.h"
#include "support/favtree.h"
#include "support/resultfixture.h"

namespace zv {
namespace {

TEST(SharedText, AChangeOfOneHolderLeavesTheOthersTheirText) {
    const size_t kept = TSharedText::KeptCount();
    TCheckResult a, b;
    a.Server = "Apache/2.4";
    b = a;  // both hold the one kept text
    std::string source = "Apache/2.4";
    TCheckResult c;
    c.Server = source;
    EXPECT_EQ(TSharedText::KeptCount(), kept + 1);
    EXPECT_EQ(&a.Server.str(), &c.Server.str());

    b.Server = "nginx";
    source += " changed";  // the kept text is a copy
    c.Server.clear();
    EXPECT_EQ(a.Server, "Apache/2.4");
    EXPECT_EQ(b.Server, "nginx");
    EXPECT_TRUE(c.Server.empty());
    EXPECT_NE(a, b);
    b.Server = std::string("Apache/") + "2.4";
    EXPECT_EQ(a, b);

    // A holder given its own text, or itself, keeps it.
    a.Server = a.Server.str();
    a.Server = std::string_view(a.Server);
    const TSharedText& self = a.Server;
    a.Server = self;
    EXPECT_EQ(a.Server, "Apache/2.4");

    // Moved from: empty, and the text goes with its last holder.
    TSharedText moved = std::move(b.Server);
    EXPECT_TRUE(b.Server.empty());  // NOLINT(bugprone-use-after-move): it is defined here
    EXPECT_EQ(moved, "Apache/2.4");
    a.Server = "";
    EXPECT_TRUE(a.Server.empty());
    EXPECT_EQ(TSharedText::KeptCount(), kept + 1);  // "Apache/2.4" (moved); "nginx" went
    moved.clear();
    b.Server.clear();
    EXPECT_EQ(TSharedText::KeptCount(), kept);
    EXPECT_EQ("<" + TSharedText("OK") + ">", "<OK>");
}

// Holders on many threads copy, change and drop the same few texts, as probes do; every
// text goes with its last holder. (Races and early frees show under the sanitizers.)
TEST(SharedText, HoldersOnManyThreads) {
    const size_t kept = TSharedText::KeptCount();
    const TSharedText common("shared by all");
    const char* const texts[] = {"OK", "Not Found", "nginx", "shared by all", "Apache"};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<TSharedText> mine(16);
            for (int i = 0; i < 20000; ++i) {
                TSharedText& slot = mine[static_cast<size_t>(i * 7 + t) % mine.size()];
                switch ((i + t) % 4) {
                    case 0:
                        slot = texts[static_cast<size_t>(i) % std::size(texts)];
                        break;
                    case 1:
                        slot = common;
                        break;
                    case 2:
                        slot = mine[static_cast<size_t>(i) % mine.size()];
                        break;
                    default:
                        slot.clear();
                }
                if (!slot.empty() &&
                    std::find_if(std::begin(texts), std::end(texts),
                                 [&](const char* text) { return slot == text; }) == std::end(texts))
                    ADD_FAILURE() << "a holder reads " << slot.str();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(common, "shared by all");
    EXPECT_EQ(TSharedText::KeptCount(), kept + 1);  // common's
}

TEST(DateText, EveryTextReadsBackByteForByte) {
    struct Case {
        const char* text;
        bool packed;
    } cases[] = {
        {"2024/ 5/12 07:14:03", true},  // the probe's form: blanks before month and day
        {"2001/ 3/ 5 09:07:02", true},
        {"2024/05/12 10:31:07", true},  // zeros
        {"2024/12/31 23:59:59", true},  // either form
        {" 999/ 1/ 1 00:00:00", true},
        {"0999/01/01 00:00:00", true},
        {"   0/ 0/ 0 00:00:00", true},
        {"9999/99/99 99:99:99", true},   // not a date, but the same bytes come back
        {"2024/05/ 2 10:31:07", false},  // blanks and zeros mixed
        {"2024/ 5/12  7:14:03", false},
        {"2024/ 5/12 7:14:03", false},
        {"2024/ 5/12 07:14:3 ", false},
        {"2024/ 5/1207:14:03 ", false},
        {"+024/ 5/12 07:14:03", false},
        {"2024- 5-12 07:14:03", false},
        {"2024/ 5/12 07:14:03 ", false},
        {"12345/ 5/12 07:14:03", false},
        {"    / 5/12 07:14:03", false},
        {"Mon, 05 Mar 2001 00:07:02 GMT", false},
        {"sometime in March", false},
    };
    for (const Case& c : cases) {
        TCheckResult r;
        r.Date = std::string(c.text);
        EXPECT_EQ(r.Date.str(), c.text);
        EXPECT_EQ(r.Date.Packed(), c.packed) << c.text;
        const TCheckResult copy = r;
        EXPECT_EQ(copy.Date, c.text);
        EXPECT_EQ(copy, r) << c.text;
        TCheckResult other;
        other.Date = "2024/ 5/12 07:14:04";
        EXPECT_NE(other, r) << c.text;
        other = copy;
        EXPECT_EQ(other.Date, c.text);
    }
    TDateText none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.str(), "");
    none = "x";
    EXPECT_EQ(none.size(), 1u);
    none.clear();
    EXPECT_TRUE(none.empty());
}

// Whatever the form of the stored texts, a save of the loaded result writes back the same
// bytes.
TEST(DateText, AStoredSectionIsSavedBackUnchanged) {
    test::TempFavorites fav;
    for (const char* date : {"2024/ 5/12 07:14:03", "2024/05/12 10:31:07", "2024/05/ 2 10:31:07",
                             "Mon, 05 Mar 2001 00:07:02 GMT", ""}) {
        const std::string bytes =
            "[InternetShortcut]\r\nURL=http://a/\r\n" +
            test::TempFavorites::ResultSection(200, "OK", 10, "Apache/2.4", date, -2013296768,
                                               31106032, 1, "2024/05/12 10:31:07");
        auto entry = test::ScannedEntry(fav, bytes);
        EXPECT_EQ(entry->Date, date);
        ASSERT_EQ(StoreResult(fav.Path("s.url"), entry->Result(), {}), TReplaceOutcome::Replaced);
        EXPECT_EQ(fav.Read("s.url"), bytes) << date;
    }
}

TEST(ChildList, AShortcutHasNoneAFolderKeepsItsOrder) {
    TURLInfo folder;
    EXPECT_TRUE(folder.Children.empty());
    EXPECT_EQ(folder.Children.begin(), folder.Children.end());
    for (const char* title : {"a", "b", "c", "d"}) {
        auto child = std::make_unique<TURLInfo>();
        child->Title = title;
        folder.Children.emplace_back(std::move(child));
    }
    std::vector<std::string> titles;
    for (const auto& child : folder.Children) titles.push_back(child->Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d"}));
    auto next = folder.Children.erase(folder.Children.begin() + 1);
    EXPECT_EQ((*next)->Title, "c");
    next = folder.Children.erase(folder.Children.end() - 1);
    EXPECT_EQ(next, folder.Children.end());
    ASSERT_EQ(folder.Children.size(), 2u);
    EXPECT_EQ(folder.Children[1]->Title, "c");
    folder.Children.clear();
    EXPECT_TRUE(folder.Children.empty());
    EXPECT_EQ(folder.Children.begin(), folder.Children.end());
}

}  // namespace
}  // namespace zv
