/*
 * Checks that an InvokeResolver answers its call exactly once. The first answer wins. A resolver
 * that is dropped, moved from or overwritten while unanswered answers kUnansweredText once, and a
 * declined one answers nothing.
 */
#include "core/invocation.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumek {
namespace {

// Keeps the text of every answer the resolver gives, in order, so a second or a missing answer
// shows in the vector.
struct Recorder {
    std::vector<std::string> answers;
    InvokeResolver resolver() {
        return InvokeResolver([this](Answer a) { answers.push_back(a.text); });
    }
};

TEST(InvokeResolver, AnswersExactlyOnceWhateverHappensToIt) {
    {
        Recorder calls;
        {
            InvokeResolver r = calls.resolver();
            std::move(r).reject("first");
            // Called on a resolver that has already answered; it must add nothing.
            std::move(r).resolve_json("{}");
        }
        EXPECT_EQ(calls.answers, std::vector<std::string>{"first"}) << "a second answer, or one on destruction";
    }
    {
        Recorder calls;
        { InvokeResolver r = calls.resolver(); }
        EXPECT_EQ(calls.answers, std::vector<std::string>{kUnansweredText}) << "dropped unanswered";
    }
    {
        Recorder calls;
        {
            InvokeResolver r = calls.resolver();
            // Only the moved-to resolver answers when the block ends; the moved-from one stays
            // silent.
            InvokeResolver moved = std::move(r);
        }
        EXPECT_EQ(calls.answers, std::vector<std::string>{kUnansweredText}) << "moved, then dropped";
    }
    {
        Recorder first, second;
        {
            InvokeResolver r = first.resolver();
            // Assigning over an unanswered resolver answers its call at once, before the block
            // ends.
            r = second.resolver();
            EXPECT_EQ(first.answers, std::vector<std::string>{kUnansweredText}) << "overwritten unanswered";
            std::move(r).reject("second's");
        }
        EXPECT_EQ(second.answers, std::vector<std::string>{"second's"});
    }
    {
        Recorder calls;
        {
            InvokeResolver r = calls.resolver();
            std::move(r).decline();
        }
        EXPECT_TRUE(calls.answers.empty()) << "declined";
    }
}

}  // namespace
}  // namespace lumek
