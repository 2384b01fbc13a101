/*
 * Prints how one small sample section is laid out and painted, first the line records, then the
 * line texts, then each drawn text with its position, for reading by eye, as the test body sets no
 * expectation of its own.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "ViewFixture.h"
class PaintSampleTmp : public ViewFixture {};
TEST_F(PaintSampleTmp, Dump) {
    Open("<SEC><HDR>Sample Project</HDR><SCN>SECTION 09 91 23</SCN><STL>INTERIOR PAINTING</STL><PRT>PART 1 GENERAL<SPT>1.1 SUMMARY<TXT>This section covers the painting of interior surfaces.</TXT><TXT>Work includes <ADD>primers and </ADD>finish coats<DEL> only</DEL>.</TXT></SPT><SPT>1.2 REFERENCES<REF><ORG>ASTM INTERNATIONAL</ORG><RID>ASTM D4258</RID><RTL>Surface Cleaning Concrete for Coating</RTL></REF></SPT></PRT><PRT>PART 2 PRODUCTS<SPT>2.1 MATERIALS<LST>Primer: <ENG>1 gallon</ENG><MET>3.8 liters</MET> per 300 square feet.</LST><NTE>Edit the list below for the project.</NTE></SPT></PRT><END></SEC>");
    for (auto& r : Records()) std::cout << "rec end " << r.endOffset << " h " << r.height << " ind " << r.indent << " just " << r.justification << "\n";
    for (auto& t : LineTexts()) std::cout << "[" << t << "]\n";
    kv::FixedMetricDevice d;
    view.OnDraw(&d, {0,0,800,800}, {0,0,800,800});
    // Fills, lines and icons are recorded in the same list, so the kind is checked to print words
    // only.
    for (auto& x : d.drawn) if (x.kind == kv::FixedMetricDevice::Drawn::Kind::Text) std::cout << x.where.left << "," << x.where.top << " '" << x.text << "'\n";
    // Prints -1 when the paint found every line as it was laid out.
    std::cout << "changed " << view.m_firstChangedLine << "\n";
}
