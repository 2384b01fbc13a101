#pragma once
// The page that layout fits lines to: the default print destination's page when there
// is one, else a fixed letter-size fallback. The source is an interface so that the
// GUI asks the system and tests fix the page.
#include <optional>

// A printer's page in its own device units.
struct PrinterPage {
    int physicalWidth = 0;
    int physicalHeight = 0;
    int topOffset = 0;          // where the printable area starts
    int resolutionX = 0;        // dots per inch
    int resolutionY = 0;
};

class PrintablePageSource {
public:
    virtual ~PrintablePageSource() = default;
    // The default printer's page; nullopt when there is no printer.
    virtual std::optional<PrinterPage> DefaultPrinterPage() = 0;
};

struct PrintablePageSize {
    int pageHeight = 0;         // layout units
    int width = 0;              // layout units: page width less the root margins
};

// topMargin and bottomMargin in inches; rootLeft and rootRight in layout units. A page
// with a resolution that is not positive counts as no printer.
PrintablePageSize ComputePrintablePageSize(const std::optional<PrinterPage>& printer, double topMargin,
                                           double bottomMargin, int rootLeft, int rootRight);
