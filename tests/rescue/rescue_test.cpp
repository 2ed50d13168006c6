// The rescue engine: the archive's answers, the lookup against a loopback archive service,
// the dates it asks for, and pointing a shortcut at its snapshot and back.
#include "rescue/rescue.h"

#include <gtest/gtest.h>

#include <string>

#include "check/work.h"
#include "model/checkdate.h"
#include "model/profile.h"
#include "model/storedresult.h"
#include "support/env.h"
#include "support/favtree.h"
#include "support/http_server.h"

namespace zv {
namespace {

using test::Reply;
using test::TResponse;

// The stamp 20130919044612 reads as 2013-09-19 04:46:12 UTC, the moment that the date tests below
// convert to and from. The parser and lookup tests compare against this URL and stamp literally,
// so a change here has to be made there too.
constexpr const char* kFound =
    R"({"url":"example.com/old","archived_snapshots":{"closest":{"status":"200","available":true,)"
    R"("url":"http://web.archive.org/web/20130919044612/http://example.com/old",)"
    R"("timestamp":"20130919044612"}}})";
// An empty object, neither null nor missing, is a plain "no snapshot" and must not be taken for an
// error.
constexpr const char* kNone = R"({"url":"example.com/old","archived_snapshots":{}})";

// Any body goes out with status 200 and a JSON content type, so the HTML case in the lookup's
// error table differs from a good answer in its body alone.
TResponse Json(const std::string& body) {
    TResponse response = Reply(200, "OK", {{"Content-Type", "application/json"}});
    response.Body = body;
    return response;
}

// The table draws the line between absence and error. An empty object, a null closest or
// available=false mean NotArchived; broken JSON, a top level that is not an object, no
// archived_snapshots, or an available snapshot without a usable URL text are errors.
TEST(ParseAvailability, ReadsTheClosestSnapshotOrItsAbsence) {
    struct {
        const char* json;
        TArchiveState state;
    } cases[] = {
        {kFound, TArchiveState::Archived},
        {kNone, TArchiveState::NotArchived},
        {R"({"archived_snapshots":{"closest":null}})", TArchiveState::NotArchived},
        {R"({"archived_snapshots":{"closest":{"available":false,"url":"http://x/"}}})",
         TArchiveState::NotArchived},
        {"<html>busy</html>", TArchiveState::Error},
        {R"({"archived_snapshots":)", TArchiveState::Error},
        {R"([1,2])", TArchiveState::Error},
        {R"({"url":"x"})", TArchiveState::Error},
        {R"({"archived_snapshots":{"closest":{"available":true}}})", TArchiveState::Error},
        {R"({"archived_snapshots":{"closest":{"available":true,"url":7}}})", TArchiveState::Error},
        // A snapshot URL may not bring lines of its own into the shortcut file.
        {R"({"archived_snapshots":{"closest":{"available":true,"url":"http://x/\r\n[a]"}}})",
         TArchiveState::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const TSnapshot snapshot = ParseAvailability(c.json);
        EXPECT_EQ(snapshot.State, c.state);
        // One comparison checks both directions: an Error state carries a message, and the other
        // two states leave it empty.
        EXPECT_EQ(snapshot.Error.empty(), c.state != TArchiveState::Error);
    }
    // The table looks only at the state, so the good answer is parsed once more for its fields.
    const TSnapshot found = ParseAvailability(kFound);
    EXPECT_EQ(found.URL, "http://web.archive.org/web/20130919044612/http://example.com/old");
    EXPECT_EQ(found.Timestamp, "20130919044612");
}

TEST(RescueTimes, LocalDatesAskInUtcAndSnapshotsPrintAsIso) {
    // POSIX counts this offset westward, so JST-9 is nine hours ahead of UTC: 13:46:12 local
    // becomes 04:46:12. It has to be set before the dates are parsed.
    const test::TEnv tz("TZ", "JST-9");
    double date = 0;
    ASSERT_TRUE(ParseCheckDate("2013/09/19 13:46:12", date));
    EXPECT_EQ(ArchiveTimestamp(date), "20130919044612");
    ASSERT_TRUE(ParseCheckDate("2013/09/19", date));  // midnight: the time is left out
    // Local midnight on the 19th is 15:00 UTC on the 18th, so the conversion must also carry into
    // the day.
    EXPECT_EQ(ArchiveTimestamp(date), "20130918150000");
    // Zero stands for no date and gives an empty stamp, which AvailabilityQuery turns into a query
    // without a timestamp.
    EXPECT_EQ(ArchiveTimestamp(0), "");

    EXPECT_EQ(IsoTime("20130919044612"), "2013-09-19T04:46:12Z");
    // Only a full run of 14 digits is converted. This one is a digit short and the next has
    // separators in it; both give an empty text.
    EXPECT_EQ(IsoTime("2013091904461"), "");
    EXPECT_EQ(IsoTime("2013-09-19 04:4"), "");

    // The page's own ?, = and & are percent-encoded; left bare, "&z" would be read as a further
    // parameter of the archive service.
    EXPECT_EQ(
        AvailabilityQuery("https://a.test/available", "http://b.test/x?y=1&z", "20130919044612"),
        "https://a.test/available?url=http%3A%2F%2Fb.test%2Fx%3Fy%3D1%26z"
        "&timestamp=20130919044612");
    // A service address that already has a query is continued with & instead of a second question
    // mark.
    EXPECT_EQ(AvailabilityQuery("http://a.test/q?key=k", "http://b.test/", ""),
              "http://a.test/q?key=k&url=http%3A%2F%2Fb.test%2F");
}

// LastWorked comes from LastValid when that parses, else from ImportAdded, else it is 0. The third
// row shows that an unreadable LastValid falls through in the same way as a missing one.
TEST(RescueKeys, LastValidBeforeImportAddedAndRescuedFrom) {
    double lastValid = 0, added = 0;
    ASSERT_TRUE(ParseCheckDate("2020/05/01 10:00:00", lastValid));
    ASSERT_TRUE(ParseCheckDate("2011/01/02 3:04:05", added));
    struct {
        const char* section;
        double want;
        bool rescued;
    } cases[] = {
        {"LastValid=2020/05/01 10:00:00\r\nImportAdded=2011/01/02 3:04:05\r\n", lastValid, false},
        {"ImportAdded=2011/01/02 3:04:05\r\nRescuedFrom=http://old/\r\n", added, true},
        {"LastValid=garbage\r\nImportAdded=2011/01/02 3:04:05\r\n", added, false},
        {"Stat=-1\r\nRescuedFrom=\r\n", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const TRescueKeys keys = ReadRescueKeys(TProfileText(
            std::string("[InternetShortcut]\r\nURL=http://a/\r\n[Zorvane]\r\n") + c.section));
        EXPECT_EQ(keys.LastWorked, c.want);
        // A RescuedFrom key with an empty value, as in the last row, counts as not rescued.
        EXPECT_EQ(keys.RescuedFrom.has_value(), c.rescued);
    }
}

// GoogleTest builds a new fixture for each test, so the server's request log starts empty there.
// Within one test the log grows across calls of Find, though each call makes its own lookup.
class ArchiveLookupTest : public ::testing::Test {
protected:
    // The default lastWorked of 0 means no known date, so the request carries no timestamp.
    TSnapshot Find(int timeoutSeconds, double lastWorked = 0) {
        TCheckConfig config;
        config.TimeOutSeconds = timeoutSeconds;
        TArchiveLookup lookup(server.Url("/wayback/available"), config);
        // ASSERT_TRUE cannot stand here because it returns without a value, and this function has
        // to return a snapshot.
        EXPECT_TRUE(lookup.Ready());
        return lookup.Find("http://example.com/old", lastWorked);
    }

    test::THttpServer server;
};

TEST_F(ArchiveLookupTest, AsksForTheUrlAtItsTimeAndReadsTheSnapshot) {
    // With UTC as the local zone the parsed 4:46:12 reaches the query unshifted, as 044612.
    const test::TEnv tz("TZ", "UTC");
    server.Route("/wayback/available", Json(kFound));
    double date = 0;
    ASSERT_TRUE(ParseCheckDate("2013/09/19 4:46:12", date));
    const TSnapshot snapshot = Find(5, date);
    EXPECT_EQ(snapshot.State, TArchiveState::Archived) << snapshot.Error;
    EXPECT_EQ(snapshot.URL, "http://web.archive.org/web/20130919044612/http://example.com/old");
    // This must stop the test on failure, since the next line indexes the first request.
    ASSERT_EQ(server.RequestCount(), 1u);
    const test::TRequest request = server.Requests()[0];
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Target,
              "/wayback/available?url=http%3A%2F%2Fexample.com%2Fold&timestamp=20130919044612");
    EXPECT_EQ(request.Header("User-Agent"), "Zorvane172Free");

    // Without a date the newest snapshot is asked for.
    server.Route("/wayback/available", Json(kNone));
    EXPECT_EQ(Find(5).State, TArchiveState::NotArchived);
    // Setting a new route did not clear the log, so the second lookup's request is at index 1.
    EXPECT_EQ(server.Requests()[1].Target, "/wayback/available?url=http%3A%2F%2Fexample.com%2Fold");
}

// A 429 with a Retry-After within the time-out is waited for and asked again; one longer
// than the time-out is the lookup's error, as are a failed answer, garbage and a service
// slower than the time-out.
TEST_F(ArchiveLookupTest, RetryAfterErrorsAndTimeOut) {
    // The good answer is routed first and the busy one after it on the same path. The busy reply
    // is limited to one use, so the first request gets the 429 and the repeat falls back to the
    // good answer.
    server.Route("/wayback/available", Json(kFound));
    TResponse busy = Reply(429, "Too Many Requests", {{"Retry-After", "1"}});
    busy.Times = 1;
    server.Route("/wayback/available", busy);
    const TSnapshot waited = Find(5);
    EXPECT_EQ(waited.State, TArchiveState::Archived) << waited.Error;
    // One request met the 429 and one was the repeat after the wait of a second, which fits in the
    // five allowed.
    EXPECT_EQ(server.RequestCount(), 2u);

    struct {
        TResponse response;
        const char* error;
    } cases[] = {
        {Reply(429, "Too Many Requests", {{"Retry-After", "60"}}), "the archive answered HTTP 429"},
        {Reply(503, "Service Unavailable"), "the archive answered HTTP 503"},
        {Json("<html>Wayback is down</html>"), "the archive's answer is not JSON"},
        {Json(R"({"archived_snapshots":[]})"), "the archive's answer has no archived_snapshots"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.error);
        server.Route("/wayback/available", c.response);
        // The log still holds the earlier requests, so only the difference counts. Exactly one new
        // request shows that none of these answers is retried, not even the 429, whose 60 seconds
        // exceed the time-out of 5.
        const size_t before = server.RequestCount();
        const TSnapshot snapshot = Find(5);
        EXPECT_EQ(snapshot.State, TArchiveState::Error);
        EXPECT_EQ(snapshot.Error, c.error);
        EXPECT_EQ(server.RequestCount() - before, 1u);
    }

    TResponse slow = Json(kFound);
    // The answer would take 10 seconds against a time-out of 1. The limit of 8 seconds below lies
    // between the two: it leaves room for a slow machine, yet fails if the lookup sits out the
    // whole delay.
    slow.Delay = std::chrono::milliseconds(10000);
    server.Route("/wayback/available", slow);
    const auto start = std::chrono::steady_clock::now();
    const TSnapshot late = Find(1);
    EXPECT_EQ(late.State, TArchiveState::Error);
    EXPECT_EQ(late.Error, "timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

    test::TRefusingPort refusing;
    TCheckConfig config;
    TArchiveLookup lookup(refusing.Url("/available"), config);
    const TSnapshot refused = lookup.Find("http://example.com/old", 0);
    EXPECT_EQ(refused.State, TArchiveState::Error);
    // Only the presence of a message is checked here, not its wording.
    EXPECT_FALSE(refused.Error.empty());
}

// A dead result stored over a valid one keeps the valid one's check date as LastValid,
// further dead ones carry it, a valid one drops it; and a save keeps every key it does not
// write, names and order as they were.
TEST(LastValid, DeadOverValidKeepsTheDateAndSavesKeepForeignKeys) {
    test::TempFavorites fav;
    const std::string head = "[InternetShortcut]\r\nURL=http://a/\r\n";
    // Builds a check result whose HTTP status fits its state: 200 for valid, 404 for invalid and 0
    // for the others, such as no response. The date is given as text in the form the shortcut file
    // uses.
    auto result = [](int32_t stat, const char* date) {
        TCheckResult r;
        r.Stat = stat;
        r.HTTPStat = stat == StatValid ? 200 : stat == StatInvalid ? 404 : 0;
        EXPECT_TRUE(ParseCheckDate(date, r.CheckDate));
        return r;
    };
    struct {
        const char* stored;
        TCheckResult next;
        const char* lastValid;  // nullptr: none
    } cases[] = {
        {"Stat=1\r\nCheckDate=2020/05/01 10:00:00\r\n", result(StatInvalid, "2021/01/01 1:00:00"),
         "2020/05/01 10:00:00"},
        {"Stat=1\r\nCheckDate=2020/05/01 10:00:00\r\n", result(StatNoResponse, "2021/01/01"),
         "2020/05/01 10:00:00"},
        {"Stat=-2\r\nCheckDate=2021/01/01\r\nLastValid=2020/05/01 10:00:00\r\n",
         result(StatInvalid, "2021/02/01"), "2020/05/01 10:00:00"},
        {"Stat=-1\r\nCheckDate=2021/01/01\r\nLastValid=2020/05/01 10:00:00\r\n",
         result(StatValid, "2021/02/01"), nullptr},
        {"Stat=-1\r\nCheckDate=2021/01/01\r\n", result(StatInvalid, "2021/02/01"), nullptr},
        {"Stat=1\r\n", result(StatInvalid, "2021/02/01"), nullptr},  // no date to keep
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The shortcut is written anew for each row, so nothing stored by the row before can
        // supply a LastValid.
        fav.File("s.url", head + "[Zorvane]\r\n" + c.stored);
        ASSERT_EQ(StoreResult(fav.Path("s.url"), c.next, {}), TReplaceOutcome::Replaced);
        const TProfileText file(fav.Read("s.url"));
        const auto lastValid = file.Read("Zorvane", "LastValid");
        EXPECT_EQ(lastValid.has_value(), c.lastValid != nullptr);
        // A missing LastValid has already failed the check above; this guard keeps the optional
        // from being dereferenced while empty.
        if (c.lastValid && lastValid) {
            EXPECT_EQ(*lastValid, c.lastValid);
        }
        EXPECT_EQ(file.Read("Zorvane", "Stat"), std::to_string(c.next.Stat));
    }

    // The section starts out in the middle of the file, with a key the program does not know and a
    // foreign section after it, to show what a save does to each.
    fav.File("s.url", head +
                          "[Zorvane]\r\nImportAdded=2011/01/02 3:04:05\r\nStat=1\r\n"
                          "xNewerKey= kept value \r\nCheckDate=2020/05/01 10:00:00\r\n"
                          "RescuedFrom=http://old/\r\n[Other]\r\nk=v\r\n");
    ASSERT_EQ(StoreResult(fav.Path("s.url"), result(StatInvalid, "2021/01/01 1:00:00"), {}),
              TReplaceOutcome::Replaced);
    const std::string bytes = fav.Read("s.url");
    // The freshly written keys come first and the kept ones follow in their old relative order.
    // The blanks around xNewerKey's value are trimmed. Only the end of the file is compared, so
    // keys written ahead of Stat are not pinned here.
    const std::string tail =
        "Stat=-1\r\nCheckDate=2021/01/01 1:00:00\r\nLastValid=2020/05/01 10:00:00\r\n"
        "ImportAdded=2011/01/02 3:04:05\r\nxNewerKey=kept value\r\nRescuedFrom=http://old/\r\n";
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail) << bytes;
    // rfind with position 0 tests for a prefix. It shows that [Other] is untouched and that the
    // rewritten [Zorvane] section now stands after it.
    EXPECT_EQ(bytes.rfind(head + "[Other]\r\nk=v\r\n[Zorvane]\r\n", 0), 0u) << bytes;
}

// --fix and --undo: one replace each, and the file comes back byte for byte.
TEST(RescueRewrite, PointAtSnapshotAndBackRestoresTheFile) {
    test::TempFavorites fav;
    const std::string original =
        "[InternetShortcut]\r\nURL=http://example.com/old\r\nIconIndex=0\r\n"
        "[Zorvane]\r\nHTTPStat=404\r\nStat=-1\r\nCheckDate=2021/01/01\r\n"
        "LastValid=2020/05/01 10:00:00\r\n";
    const std::string path = fav.File("s.url", original);
    const std::string snapshot = "http://web.archive.org/web/20200501/http://example.com/old";
    // The second argument is the URL the caller believes the file holds. The file says /old, not
    // /moved, so the rewrite is refused and the bytes stay as they were.
    EXPECT_EQ(PointAtSnapshot(path, "http://example.com/moved", snapshot), TURLRewrite::URLChanged);
    EXPECT_EQ(fav.Read("s.url"), original);

    ASSERT_EQ(PointAtSnapshot(path, "http://example.com/old", snapshot), TURLRewrite::Rewritten);
    const TProfileText rescued(fav.Read("s.url"));
    // The snapshot takes the URL's place and the old address moves to RescuedFrom. Stat stays at
    // -1, because a rescue is not a new check result.
    EXPECT_EQ(rescued.Read("InternetShortcut", "URL"), snapshot);
    EXPECT_EQ(rescued.Read("Zorvane", "RescuedFrom"), "http://example.com/old");
    EXPECT_EQ(rescued.Read("Zorvane", "Stat"), "-1");
    EXPECT_EQ(ReadRescueKeys(path).RescuedFrom, "http://example.com/old");

    // Undo applies the same guard in reverse: the file must now hold the snapshot, and the last
    // argument is the address to put back.
    ASSERT_EQ(UndoRescue(path, snapshot, "http://example.com/old"), TURLRewrite::Rewritten);
    // Equality of all bytes means the RescuedFrom line is gone and the other keys kept their
    // order, values and line ends.
    EXPECT_EQ(fav.Read("s.url"), original);
    EXPECT_FALSE(ReadRescueKeys(path).RescuedFrom);
}

}  // namespace
}  // namespace zv
