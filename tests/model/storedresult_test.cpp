// Stored results: reading them back from the shortcut file, and the check date's form.
#include "model/storedresult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "model/checkdate.h"
#include "model/favorites.h"
#include "model/profile.h"
#include "support/env.h"
#include "support/favtree.h"
#include "support/resultfixture.h"

namespace zv {
namespace {

using test::TempFavorites;

// Checks how a stored check result is read back from the [Zorvane] section of a shortcut file, and
// how its check date turns into text and back. The fixture tests use files in a temporary
// favorites folder, plain values or the clock. The last test needs no folder: it gives the same
// in-memory text to LoadResult and to TIniFile and compares the two records. A record keeps its
// earlier value where the file gives no usable one, so what it holds before a load affects the
// outcome.
class StoredResultTest : public ::testing::Test {
protected:
    // A shortcut entry on a file with these bytes, scanned with its stored results.
    std::unique_ptr<TURLInfo> Entry(const std::string& bytes, const std::string& name = "s.url") {
        return test::ScannedEntry(fav, bytes, name);
    }
    static void Fill(TURLInfo& e) { test::FillResult(e); }

    TempFavorites fav;
};

TEST_F(StoredResultTest, LoadKeepsCurrentValuesForMissingOrBadKeys) {
    // Section and key names match regardless of letter case, and 0x1F4 is read as hexadecimal 500.
    // A number that does not parse leaves Size at its initial -1, while an empty Server is a value
    // of its own. FileTimeHigh=-1 fills the upper 32 bits with ones, and the absent low half stays
    // 0.
    auto e = Entry(
        "[InternetShortcut]\r\nURL=http://a/\r\n[zorvane]\r\nhttpstat=0x1F4\r\nSize=abc\r\n"
        "Server=\r\nStat=5\r\nFileTimeHigh=-1\r\nCheckDate=5.3.2001 9:07\r\n");
    EXPECT_EQ(e->HTTPStat, 500);
    EXPECT_EQ(e->Size, -1);
    EXPECT_EQ(e->Server, "");
    EXPECT_EQ(e->Stat, 5);
    EXPECT_EQ(e->FileTime, 0xffffffff'00000000ull);
    EXPECT_EQ(e->CheckDate, 0);

    TURLInfo kept;
    kept.SetPath(fav.Path("s.url"));
    Fill(kept);
    const double date = kept.CheckDate;
    // Only the low half of the time is in the file now, so the upper half 0x01C0A5B6 has to
    // survive from the filled record. The empty Server does overwrite, because its key is present.
    fav.File("s.url", "[Zorvane]\r\nFileTimeLow=1\r\nServer=\r\n");
    LoadResult(kept);
    EXPECT_EQ(kept.HTTPStat, 404);
    EXPECT_EQ(kept.HTTPStatText, "Not Found");
    EXPECT_EQ(kept.Server, "");
    EXPECT_EQ(kept.FileTime, 0x01C0A5B6'00000001ull);
    EXPECT_EQ(kept.CheckDate, date);

    // A file that does not exist must leave the record as it was.
    kept.SetPath(fav.Path("missing.url"));
    LoadResult(kept);
    EXPECT_EQ(kept.HTTPStat, 404);
}

// The value counts days from 1899/12/30, with the time of day as its fraction: 9:07:02 is 32822
// seconds divided by 86400. Below zero the whole part counts days back but the fraction still runs
// forward from midnight, so -1.25 is 6:00 on 1899/12/29, not 18:00 on the day before.
TEST_F(StoredResultTest, CheckDateHasOneFixedForm) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"2001/03/05 9:07:02", 36955 + (9 * 3600 + 7 * 60 + 2) / 86400.0},
        {"2001/03/05", 36955},
        {"1899/12/30 12:00:00", 0.5},
        {"1899/12/30", 0},
        {"1899/12/29 6:00:00", -1.25},
        {"2024/02/29 23:59:59", 45351 + 86399 / 86400.0},
        {"9999/12/31 0:00:01", 2958465 + 1 / 86400.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatCheckDate(c.value), c.text);
        double parsed = -99;
        ASSERT_TRUE(ParseCheckDate(c.text, parsed)) << c.text;
        EXPECT_NEAR(parsed, c.value, 1e-9) << c.text;
    }
    // Fractions of a second are cut; a value that rounds to midnight becomes the next day.
    EXPECT_EQ(FormatCheckDate(36955 + 0.9 / 86400), "2001/03/05 0:00:00");
    // 1e-10 of a day is under 9 microseconds, so this rounds to midnight and the time part is
    // dropped. The value above stays 0.9 seconds past midnight and therefore still shows 0:00:00.
    EXPECT_EQ(FormatCheckDate(36955 + 1 - 1e-10), "2001/03/06");

    double v = 0;
    // Reading is more lenient than writing: digits may be padded or not, and the seconds may be
    // missing.
    EXPECT_TRUE(ParseCheckDate("2001/3/5 09:07", v));
    EXPECT_NEAR(v, 36955 + (9 * 3600 + 7 * 60) / 86400.0, 1e-9);
    for (const char* bad :
         {"", "abc", "2001/13/01", "2001/02/29", "2001/04/31", "2001/03/05 24:00:00",
          "2001/03/05 9:60", "2001/03/05 9", "5.3.2001", "2001-03-05", "2001/03/05 9:07:02 PM",
          "0000/01/01", "12345/01/01", "2001/03/05T9:07:02"}) {
        // A refused text must not touch the target; ExpectSameAsEngine relies on this when it
        // ignores the result of ParseCheckDate.
        double untouched = 42;
        EXPECT_FALSE(ParseCheckDate(bad, untouched)) << bad;
        EXPECT_EQ(untouched, 42);
    }
}

TEST_F(StoredResultTest, NowIsLocalTime) {
    zv::test::TEnv tz("TZ", "JST-9");  // local time differs from UTC here
    // The stored form is rounded to the nearest millisecond, so a moment just before the
    // next second may show as that second: accept the second of the call and the next.
    auto local_text = [](time_t t) {
        tm local;
        localtime_r(&t, &local);
        char text[48];
        // FormatCheckDate leaves the time out at midnight, so the expected text must do the same.
        if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0) {
            strftime(text, sizeof text, "%Y/%m/%d", &local);
        } else {
            char date[16];
            strftime(date, sizeof date, "%Y/%m/%d", &local);
            std::snprintf(text, sizeof text, "%s %d:%02d:%02d", date, local.tm_hour, local.tm_min,
                          local.tm_sec);
        }
        return std::string(text);
    };
    time_t before = time(nullptr);
    std::string text = FormatCheckDate(Now());
    time_t after = time(nullptr);
    std::vector<std::string> expected;
    for (time_t t = before; t <= after + 1; ++t) expected.push_back(local_text(t));
    EXPECT_NE(std::find(expected.begin(), expected.end(), text), expected.end())
        << text << " is not the local time of the call";
}

}  // namespace
}  // namespace zv

namespace zv {

// A result record whole in failure messages.
void PrintTo(const TCheckResult& r, std::ostream* os) {
    *os << "{HTTPStat " << r.HTTPStat << ", HTTPStatText " << testing::PrintToString(r.HTTPStatText)
        << ", Server " << testing::PrintToString(r.Server) << ", Size " << r.Size << ", Date "
        << testing::PrintToString(r.Date) << ", FileTime " << r.FileTime << ", Stat " << r.Stat
        << ", CheckDate " << r.CheckDate << "}";
}

namespace {

// LoadResult reads the nine keys in one pass; it must give exactly what the profile
// engine's Read gives key by key, on whatever a file holds.
void ExpectSameAsEngine(const std::string& bytes) {
    TProfileText file(bytes);
    TURLInfo fast;
    LoadResult(fast, file);

    TCheckResult slow;
    TIniFile ini("");  // an empty object whose text is replaced below
    ini.Text() = file;
    slow.HTTPStat = ini.ReadInteger("Zorvane", "HTTPStat", slow.HTTPStat);
    slow.HTTPStatText = ini.ReadString("Zorvane", "HTTPStatText", slow.HTTPStatText);
    slow.Size = ini.ReadInteger("Zorvane", "Size", slow.Size);
    slow.Server = ini.ReadString("Zorvane", "Server", slow.Server);
    slow.Date = ini.ReadString("Zorvane", "Date", slow.Date);
    // The cast to 32 bits comes before the widening, so a negative number cannot spill its sign
    // into the other half: low -1 becomes 0xffffffff, and with high 0x7fffffff the time is
    // 0x7fffffffffffffff.
    uint32_t low = static_cast<uint32_t>(ini.ReadInteger("Zorvane", "FileTimeLow", 0));
    uint32_t high = static_cast<uint32_t>(ini.ReadInteger("Zorvane", "FileTimeHigh", 0));
    slow.FileTime = (uint64_t{high} << 32) | low;
    slow.Stat = ini.ReadInteger("Zorvane", "Stat", slow.Stat);
    if (auto text = file.Read("Zorvane", "CheckDate")) ParseCheckDate(*text, slow.CheckDate);

    EXPECT_EQ(fast.Result(), slow) << testing::PrintToString(bytes);
}

TEST(LoadResultOnePass, AgreesWithTheProfileEngine) {
    // Only agreement between the two readers is asserted, so no expected values stand here. The
    // texts vary line ends, byte order marks, broken or repeated section headers, repeated keys,
    // quotes and stray equals signs.
    const char* tricky[] = {
        "",
        "\xEF\xBB\xBF[Zorvane]\nStat=1\n",
        "  \t[ zorvane ]  trailing\r\nStat = -1 \r\nServer= \" quoted \" \r\n",
        "[Zorvane\nStat=1\n",
        "[Zorvane]]\nStat=1\n[Zorvane]\nStat=2\n",
        "[Other]\nStat=1\n[ZORVANE]\nstat=-2\nSTAT=1\n",
        "Stat=1\n[Zorvane]\nx[Zorvane]\nStat=1\n",
        "[Zorvane]\rStat=1\rSize=12\r[Next]\rServer=no\r",
        "[Zorvane]\r\n\r\nHTTPStatText='it''s'\r\nDate=\"\r\nServer='a\"\r\n",
        "[Zorvane]\nHTTPStat==200\nSize\nSize=7=8\n =3\nCheckDate=2001/03/05 9:07:02\n",
        "[Zorvane] \n\v[Zorvane]\nStat=1\n",
        "[Zorvane]\nFileTimeLow=-1\nFileTimeHigh=0x7fffffff\nStat=0x\n",
        "[a]\n[Zorvane]\n[b]\nStat=1\n",
        "[Zorvane]\nStat=1\r\r\n\n\rSize=5\n",
    };
    for (const char* bytes : tricky) ExpectSameAsEngine(bytes);

    // Random files from the pieces that matter to the rules.
    const std::string pieces[] = {"[",
                                  "]",
                                  "Zorvane",
                                  "zORVANE",
                                  "Other",
                                  "=",
                                  " ",
                                  "\t",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "\"",
                                  "'",
                                  "Stat",
                                  "HTTPStat",
                                  "Size",
                                  "Server",
                                  "Date",
                                  "1",
                                  "-2",
                                  "0x1f",
                                  "x",
                                  "CheckDate",
                                  "2001/03/05 9:07:02",
                                  "FileTimeLow",
                                  "\xEF\xBB\xBF",
                                  std::string(1, '\0')};
    // The seed is fixed, so a failing file comes up again on the next run.
    uint32_t seed = 12345;
    for (int n = 0; n < 3000; ++n) {
        std::string bytes;
        // The upper 16 bits are taken because the low bits of this kind of generator repeat
        // quickly. The first step gives 3554416254, which shifts down to 54236 and leaves 36
        // modulo 40, so the first file has 37 pieces; the range is 1 to 40.
        const int count = 1 + static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 40;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245 + 12345;
            bytes += pieces[(seed >> 16) % std::size(pieces)];
        }
        ExpectSameAsEngine(bytes);
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace zv
