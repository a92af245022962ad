#pragma once
// A scripted road in named stages. Each stage runs under its name (every
// failure inside it carries the name), and a fatal failure ends the stage,
// not the road: the later stages still run and check what they can. A stage
// that needs an earlier one that failed is left out, with a line that says
// which one; the road has failed already then.
//
//   RoadStages stages;
//   stages.Run("start and log in", [&] { ... });
//   stages.Run("a new sample", {"start and log in"}, [&] { ... });

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace testing_support {

class RoadStages {
  public:
    // Runs the stage; true when it passed.
    bool Run(const std::string& name, const std::function<void()>& stage) {
        return Run(name, {}, stage);
    }
    // Runs the stage when every stage it needs passed; true when it passed.
    bool Run(const std::string& name, std::initializer_list<const char*> needs,
             const std::function<void()>& stage) {
        for (const char* need : needs) {
            const auto found = passed_.find(need);
            if (found == passed_.end() || !found->second) {
                std::printf("[ STAGE    ] %s: left out, it needs \"%s\"\n", name.c_str(), need);
                passed_[name] = false;
                return false;
            }
        }
        const int failures_before = Failures();
        {
            ::testing::ScopedTrace trace(__FILE__, __LINE__, "stage \"" + name + "\"");
            stage();
        }
        const bool passed = Failures() == failures_before;
        std::printf("[ STAGE    ] %s: %s\n", name.c_str(), passed ? "passed" : "FAILED");
        passed_[name] = passed;
        return passed;
    }

  private:
    // The failures the running test has had so far.
    static int Failures() {
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failures = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).failed()) ++failures;
        return failures;
    }

    std::map<std::string, bool> passed_;
};

}  // namespace testing_support
