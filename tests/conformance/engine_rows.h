// The engine conformance suite: one table of window and bridge behaviours, written once against
// the neutral driver (engine_driver.h) and run by every engine's test program. A row that an
// engine cannot run is skipped there with the driver's reason (docs/engine-conformance.md).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "conformance/engine_driver.h"

namespace zaltor::conformance {

struct Row {
    const char* name;    // the test's name
    const char* checks;  // what it checks, in a sentence
    std::vector<Ability> needs = {};
    // False: the row runs without the driver's shell (it starts one of its own).
    bool with_shell = true;
    void (*steps)(Driver& driver);
};

const std::vector<Row>& engine_rows();

// The reason the driver gives for the first ability of `row` it lacks; empty when it has them.
std::string skip_reason(const Row& row, const Driver& driver);

inline void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace zaltor::conformance
