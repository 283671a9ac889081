// Vigilor's metrics: when the file is written, what it says, the file on the disk, and what
// "/status" makes of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "metrics_file.h"
#include "project_version.h"
#include "vigilor_metrics.h"

namespace {

constexpr int64_t T0 = 1800000000;  // a unix time in 2027

// A running Vigilor, linked and fed at T0 + 30, its file written then.
struct Running {
    VigilorState state;
    bool linked = true;
    int64_t now = T0;
    int64_t ms = 1000;

    bool step(int seconds)
    {
        now += seconds;
        ms += seconds * 1000;
        return metrics_due(state, linked, now, ms);
    }
    void feed() { ++state.tick.feeds; }
    std::string text() const { return metrics_text(state, linked, now); }
};

Running fed_for_30_s()
{
    Running r;
    r.step(0);
    for (int i = 0; i < 30; ++i) {
        r.feed();
        r.step(1);
    }
    return r;
}

}  // namespace

TEST(VigilorMetrics, WrittenAtStartAtEveryEventAndEveryTenSeconds)
{
    Running r;
    EXPECT_TRUE(r.step(0)) << "at start";
    // Feeding on, nothing else happening: once every ten seconds, never more often.
    int writes = 0;
    for (int i = 0; i < 60; ++i) {
        r.feed();
        writes += r.step(1);
    }
    EXPECT_EQ(writes, 6);

    struct Event {
        const char* what;
        void (*happen)(Running&);
    };
    const Event events[] = {
        {"link lost", [](Running& x) { x.linked = false; }},
        {"check failure", [](Running& x) { ++x.state.checks.failures; }},
        {"video-card failure", [](Running& x) { ++x.state.checks.card_failures; }},
        {"website failure", [](Running& x) { ++x.state.app.net_notlink_times; }},
        {"reset asked", [](Running& x) { ++x.state.metrics.resets_asked[RESET_BUTTON]; }},
        {"disabled", [](Running& x) { x.state.metrics.disabled = true; }},
        {"ended", [](Running& x) { x.state.metrics.ended = true; }},
    };
    for (const Event& e : events) {
        Running x = fed_for_30_s();
        x.feed();
        x.step(1);  // a write may be due from the period: take it first
        e.happen(x);
        EXPECT_TRUE(x.step(0)) << e.what;
        EXPECT_FALSE(x.step(0)) << e.what << ": once";
    }

    // Lost, unfed for a while, then linked and fed again: both written at once.
    Running x = fed_for_30_s();
    x.linked = false;
    EXPECT_TRUE(x.step(1));
    for (int i = 0; i < 15; ++i)
        x.step(1);
    x.linked = true;
    EXPECT_TRUE(x.step(0)) << "link made";
    x.feed();
    EXPECT_TRUE(x.step(1)) << "feed after a loss";
    const StatusReport status = read_status(x.text(), x.now, true);
    EXPECT_EQ(status.exit_code, 0) << status.text;
}

TEST(VigilorMetrics, TextSaysEachValueUnderItsName)
{
    Running r = fed_for_30_s();
    r.state.checks.failures = 2;
    r.state.checks.card_failures = 1;
    r.state.app.net_notlink_times = 7;
    r.state.metrics.resets_asked[RESET_WEBSITE] = 3;
    r.state.metrics.resets_asked[RESET_SCHEDULED] = 1;
    const std::string t = r.text();
    const std::string lines[] = {
        "vigilor_info{version=\"" PROJECT_VERSION_TEXT "\"} 1\n",
        "vigilor_start_time_seconds " + std::to_string(T0) + "\n",
        "vigilor_metrics_time_seconds " + std::to_string(T0 + 30) + "\n",
        "vigilor_board_linked 1\n",
        "vigilor_board_last_feed_time_seconds " + std::to_string(T0 + 30) + "\n",
        "vigilor_check_consecutive_failures{check=\"window\"} 2\n",
        "vigilor_check_consecutive_failures{check=\"video_cards\"} 1\n",
        "vigilor_check_consecutive_failures{check=\"website\"} 7\n",
        "vigilor_restart_requests_total{reason=\"website\"} 3\n",
        "vigilor_restart_requests_total{reason=\"scheduled\"} 1\n",
        "vigilor_restart_requests_total{reason=\"button\"} 0\n",
        "vigilor_state{state=\"feeding\"} 1\n",
        "vigilor_state{state=\"not_linked\"} 0\n",
        "# TYPE vigilor_restart_requests_total counter\n",
    };
    for (const std::string& line : lines)
        EXPECT_NE(t.find(line), std::string::npos) << line << "\nin\n" << t;
    // The board's count is said only once the board told it.
    EXPECT_EQ(t.find("vigilor_board_resets"), std::string::npos);
    r.state.metrics.board_resets = 4;
    EXPECT_NE(r.text().find("vigilor_board_resets 4\n"), std::string::npos);

    r.state.metrics.ended = true;
    EXPECT_NE(r.text().find("vigilor_state{state=\"ended\"} 1\n"), std::string::npos);
    // A board disabled last counts nothing, whether Vigilor runs or ended: no alert is due.
    r.state.metrics.disabled = true;
    EXPECT_NE(r.text().find("vigilor_state{state=\"disabled\"} 1\n"), std::string::npos);
    r.state.metrics.ended = false;
    EXPECT_NE(r.text().find("vigilor_state{state=\"disabled\"} 1\n"), std::string::npos);
}

TEST(VigilorMetrics, StatusExitCodes)
{
    const Running fed = fed_for_30_s();
    const std::string good = fed.text();
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const std::string written = "vigilor_metrics_time_seconds " + std::to_string(T0 + 30);
    const std::string fed_at = "vigilor_board_last_feed_time_seconds " + std::to_string(T0 + 30);
    struct Case {
        const char* what;
        std::string text;
        int64_t now;
        bool running;
        int code;
    };
    const Case cases[] = {
        {"fed, fresh, running", good, T0 + 30, true, 0},
        {"read 19 s after it was written", good, T0 + 49, true, 0},
        {"read 21 s after: Vigilor stopped writing", good, T0 + 51, true, 1},
        {"Vigilor not running", good, T0 + 30, false, 1},
        {"board not linked", with("\nvigilor_board_linked 1", "\nvigilor_board_linked 0"), T0 + 30,
         true, 1},
        {"disabled",
         with("vigilor_state{state=\"feeding\"} 1", "vigilor_state{state=\"feeding\"} 0"),
         T0 + 30, true, 1},
        {"last feed 11 s before the write",
         with(fed_at, "vigilor_board_last_feed_time_seconds " + std::to_string(T0 + 19)), T0 + 30,
         true, 1},
        {"never fed", with(fed_at, "vigilor_board_last_feed_time_seconds 0"), T0 + 30, true, 1},
        {"no file text", "", T0, true, 2},
        {"not a metrics file", "timeout=180;\r\nlanguage=0;", T0, true, 2},
        {"no write time", with(written, "vigilor_metrics_time_seconds 0"), T0 + 30, true, 2},
        {"nan", with(written, "vigilor_metrics_time_seconds NaN"), T0 + 30, true, 2},
        {"inf", with(fed_at, "vigilor_board_last_feed_time_seconds +Inf"), T0 + 30, true, 2},
        {"negative", with("\nvigilor_board_linked 1", "\nvigilor_board_linked -1"), T0 + 30, true, 2},
        {"huge", with("{check=\"window\"} 0", "{check=\"window\"} 1e300"), T0 + 30, true, 2},
        {"written in the future", good, T0 + 20, true, 2},
        {"a feed after the write",
         with(fed_at, "vigilor_board_last_feed_time_seconds " + std::to_string(T0 + 40)), T0 + 30,
         true, 2},
        {"started after the write",
         with("vigilor_start_time_seconds " + std::to_string(T0),
              "vigilor_start_time_seconds " + std::to_string(T0 + 31)),
         T0 + 30, true, 2},
    };
    for (const Case& c : cases) {
        const StatusReport s = read_status(c.text, c.now, c.running);
        EXPECT_EQ(s.exit_code, c.code) << c.what << "\n" << s.text;
        EXPECT_FALSE(s.text.empty()) << c.what;
    }
    const StatusReport s = read_status(good, T0 + 32, true);
    EXPECT_EQ(s.text,
              "Vigilor " PROJECT_VERSION_TEXT ": state written 2 s ago, running for 30 s, still "
              "running, state feeding.\n"
              "  board linked, last feed 0 s before that, board resets unknown.\n"
              "  checks failed in a row: window 0, video cards 0, website 0.\n"
              "  resets asked for since start: 0 (window 0, video_cards 0, website 0, scheduled "
              "0, button 0).\n"
              "feeding: yes\n");
}

TEST(VigilorMetrics, FileIsReplacedWholeAndPromtoolTakesIt)
{
    char folder[] = "/tmp/vigilor_metrics_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/vigilor.prom";
    Running r = fed_for_30_s();
    ASSERT_TRUE(write_metrics_file(path, "old\n"));
    ASSERT_TRUE(write_metrics_file(path, r.text()));
    EXPECT_EQ(read_metrics_file(path), r.text());
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0) << "no temporary file left";
    EXPECT_FALSE(write_metrics_file(std::string(folder) + "/no/such/folder.prom", "x"));
    EXPECT_FALSE(read_metrics_file(std::string(folder) + "/none.prom"));

    // Every state the file can say, as Prometheus' own checker reads it.
    if (system("command -v promtool >/dev/null 2>&1") == 0) {
        r.state.metrics.board_resets = 3;
        r.state.metrics.disabled = true;
        ASSERT_TRUE(write_metrics_file(path, r.text()));
        const std::string command = "promtool check metrics < " + path + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p) != nullptr)
            said += buffer;
        EXPECT_EQ(pclose(p), 0) << said;
        EXPECT_EQ(said, "") << said;
    }
    remove(path.c_str());
    rmdir(folder);
}
