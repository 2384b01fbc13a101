#pragma once
// The batch search and replace of the hidden command-line modes: the calling tool
// leaves the search texts and options in the shared settings (FrontEnd\Settings) and
// reads the outcome back from "SearchResult" ("1" found or replaced, "0" otherwise).
class CKVEditorDoc;
class FindReplaceView;
class SettingsLibrary;

struct BatchFindReplaceOutcome {
    bool inputsRead = false;      // a view, "LastSearch" (and for a replace "LastReplace")
    bool found = false;           // "1" was the result
    bool resultWritten = false;   // "SearchResult" was written
};

// Writes "0" to "SearchResult", before the file is opened, so that a run that fails on
// the way never leaves an earlier run's result behind. False when it cannot be written.
bool ClearBatchSearchResult(SettingsLibrary* settings);

// Searches (or with replace, replaces every occurrence in) the document shown by the
// view and writes the result. A missing view or input writes "0" and changes nothing.
BatchFindReplaceOutcome BatchFindReplace(SettingsLibrary* settings, FindReplaceView* view, bool replace);
