#pragma once
// The paper and margins a printout is laid out on, in points (1/72 inch).

namespace platform::print {

struct PageSetup {
    double paperWidth = 612;   // US Letter unless the printer says otherwise
    double paperHeight = 792;
    float leftMargin = 72;     // also the right margin
    float topMargin = 90;      // also the bottom margin
};

} // namespace platform::print
