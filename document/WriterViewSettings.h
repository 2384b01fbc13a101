#pragma once
// What the document writer takes from the view that shows the document: where lines
// start and end, the zoom its device is made for, the tab width, the revisions switch
// and the view's copies of the stripping settings. A save without a view has none of
// these and writes without measuring line breaks.

struct WriterViewSettings {
    int leftMarginX = 10;        // layout units: where a line's text starts
    int rightEdge = 0;           // layout units: page width less the root's margins
    double zoom = 1.0;
    int tabWidth = 3;            // blanks written for a tab byte
    int baseResolution = 72;     // layout units per inch
    bool revisionsShown = false;
    bool stripEmptyWhite = true; // STRIPEMPTYWHITE, as the view copied it
    bool stripLines = false;     // STRIPLINES, as the view copied it
};
