/*
 * Checks that dispatch_command refuses any name but the five exact command names without
 * answering, and starts each of the five so that it answers exactly once. It also checks that
 * dispatch returns before slow work finishes, so overlapping calls get separate answers in any
 * order. Every call is built and observed through an AnswerProbe and run on the fixture's Runtime
 * with the settings from test_settings.
 */
#include "commands/dispatch.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "answer_probe.hpp"
#include "lumek/os/processors.hpp"
#include "temp_dir.hpp"
#include "test_analysis.hpp"
#include "test_tls.hpp"
#include "unused_endpoint.hpp"

namespace lumek {
namespace {

using nlohmann::json;
using test::AnswerProbe;
using test::describe;
using test::test_analysis;

// Default settings, except that the licence manager's endpoint is taken from
// test::unused_endpoint().
CommandSettings test_settings() {
    CommandSettings settings;
    settings.license_manager.endpoint = test::unused_endpoint();
    return settings;
}

class DispatchCommand : public ::testing::Test {
protected:
    // Each test gets its own runtime, sized by processors_available().
    Runtime runtime{processors_available()};
};

TEST_F(DispatchCommand, RefusesEveryNameButTheFiveExactOnes) {
    // Near misses: other case, surrounding whitespace, hyphen or no separator, a trailing newline,
    // prefixes and extensions, a name carrying a NUL (7 bytes long), the empty name, and two names
    // joined.
    const std::string names[] = {
        "Inspect", "INSPECT", "inspect ", " inspect", "read-audio", "readaudio", "read_audio\n", "Manager",
        "manage",  "managers", "lookups", "registe", std::string("lookup\0", 7), "", "inspectread_audio",
    };
    const CommandSettings settings = test_settings();
    for (const std::string& name : names) {
        AnswerProbe probe;
        // A false return means the name was refused.
        EXPECT_FALSE(dispatch_command(probe.invocation(name, json{{"path", "/x"}}), runtime, settings, test_analysis(), test::test_tls())) << name;
        // The shell answers a refused call; the call must not also get one from here.
        EXPECT_EQ(probe.answer_count(), 0) << name;
    }
}

TEST_F(DispatchCommand, StartsEachOfTheFiveAndEachAnswersOnce) {
    const CommandSettings settings = test_settings();
    struct Case {
        const char* name;
        // An empty text means only the answer count is checked.
        const char* expected;  // empty: any one answer of the command's own
    };
    const Case cases[] = {
        {"inspect", "error invalid args `path` for command `inspect`: command inspect missing required key path"},
        {"read_audio",
         "error invalid args `path` for command `read_audio`: command read_audio missing required key path"},
        {"lookup", ""},
        {"register", ""},
        {"manager", ""},
    };
    for (const Case& c : cases) {
        AnswerProbe probe;
        EXPECT_TRUE(dispatch_command(probe.invocation(c.name, json::object()), runtime, settings, test_analysis(), test::test_tls())) << c.name;
        const std::string answer = describe(probe.wait());
        // Tests whether the first character is NUL, that is, whether the text is empty.
        if (*c.expected != '\0') {
            EXPECT_EQ(answer, c.expected);
        }
        EXPECT_EQ(probe.answer_count(), 1) << c.name;
    }
}

// The manager gives the same answer for an empty object, unrelated keys, an array and a byte
// payload.
TEST_F(DispatchCommand, ManagerAnswersAlikeWhateverArgumentsCome) {
    const CommandSettings settings = test_settings();
    std::vector<std::string> answers;
    for (InvokeArguments arguments : std::vector<InvokeArguments>{
             json::object(), json{{"path", 5}, {"running", true}}, json::array({1, 2}), std::vector<std::uint8_t>{7}}) {
        AnswerProbe probe;
        ASSERT_TRUE(dispatch_command(probe.invocation("manager", std::move(arguments)), runtime, settings, test_analysis(), test::test_tls()));
        answers.push_back(describe(probe.wait()));
    }
    for (const std::string& answer : answers) EXPECT_EQ(answer, answers.front());
}

TEST_F(DispatchCommand, ReturnsAtOnceAndOverlappingCallsGetTheirOwnAnswers) {
    // Reading a pipe blocks until someone writes it, so neither call can
    // finish before the test feeds its pipe.
    const test::TempDir dir;
    // Named pipes in a temporary directory; each read_audio call blocks on its own pipe.
    const std::string first_pipe = dir.pipe("first");
    const std::string second_pipe = dir.pipe("second");
    const CommandSettings settings = test_settings();
    AnswerProbe first, second;
    // Not asserted: a read left waiting on its pipe would keep the runtime
    // from ending.
    EXPECT_TRUE(dispatch_command(first.invocation("read_audio", json{{"path", first_pipe}}), runtime, settings,
                                 test_analysis(), test::test_tls()));
    EXPECT_TRUE(dispatch_command(second.invocation("read_audio", json{{"path", second_pipe}}), runtime, settings,
                                 test_analysis(), test::test_tls()));
    // dispatch_command has already returned twice while both reads are still blocked, so it does
    // not wait for the work.
    EXPECT_FALSE(first.answered());
    EXPECT_FALSE(second.answered());

    // The second call is fed first and answers first, while the first stays unanswered, so answers
    // follow the data and not the order of the calls.
    test::feed(second_pipe, "second's bytes");
    EXPECT_EQ(describe(second.wait()), "bytes second's bytes");
    EXPECT_FALSE(first.answered());

    test::feed(first_pipe, "first's");
    EXPECT_EQ(describe(first.wait()), "bytes first's");
    EXPECT_EQ(first.answer_count(), 1);
    EXPECT_EQ(second.answer_count(), 1);
}

}  // namespace
}  // namespace lumek
