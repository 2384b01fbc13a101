/*
 * Converts device units to layout units, and shortens the page only by what the vertical margins
 * take beyond the printer's own top offset.
 */
#include "view/PrintablePage.h"

#include <cmath>

namespace {
constexpr int kLayoutPerInch = 72;
constexpr int kFallbackWidth = 612;    // letter, 8.5 inches
// 792 for 11 inches plus the 19 that the printer branch adds.
constexpr int kFallbackHeight = 811;

int ToLayout(int value, int resolution) {
    return static_cast<int>(std::lround(static_cast<double>(value) * kLayoutPerInch / resolution));
}
} // namespace

PrintablePageSize ComputePrintablePageSize(const std::optional<PrinterPage>& printer, double topMargin,
                                           double bottomMargin, int rootLeft, int rootRight) {
    PrintablePageSize out;
    const int rootMargins = rootLeft + rootRight > 0 ? rootLeft + rootRight : 0;
    const double margins = (topMargin + bottomMargin) * kLayoutPerInch;
    if (printer && printer->resolutionX > 0 && printer->resolutionY > 0) {
        const int width = ToLayout(printer->physicalWidth, printer->resolutionX);
        const int height = ToLayout(printer->physicalHeight, printer->resolutionY);
        const int top = ToLayout(printer->topOffset, printer->resolutionY);
        // At 600 dpi a height of 6600 and an offset of 150 become 792 and 18; one-inch margins
        // leave 144 - 18 = 126, so pageHeight is 792 - 126 + 19 = 685.
        double excess = margins - top;
        if (excess < 0) excess = 0;
        out.pageHeight = static_cast<int>(height - excess) + 19;
        out.width = width - rootMargins;
        return out;
    }
    double excess = margins - 18;
    if (excess < 0) excess = 0;
    out.pageHeight = static_cast<int>(kFallbackHeight - excess);
    out.width = kFallbackWidth - rootMargins;
    return out;
}
