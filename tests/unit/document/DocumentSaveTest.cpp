/*
 * Runs complete saves on real files and compares the bytes on disk with the state left in the
 * document. Most tests open a file, insert a word ahead of "text", save, and then look at the
 * modified flag, the undo list, the lock and the neighbouring files. Those neighbours are the
 * backup copy, whose name ends in "$", the previous version, ending in "!", and temporary files
 * named after the target with a leading dot. Prompts, validator, application and view are
 * scripted. Writes that must fail run in a forked child, because a lowered file-size limit would
 * also hold for the tests after it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestEnv.h"
#include "DumpDocument.h"
#include "LiveWriter.h"
#include "SaveTestSupport.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/StackEntry.h"
#include "document/TagDefinition.h"
#include "platform/LockedFile.h"
#include "platform/Paths.h"

namespace {

// The files of a folder, logs of the tag repair left out.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && !name.ends_with(".log")) names.push_back(name);
        }
        ::closedir(d);
    }
    // The system returns folder entries in no fixed order, so they are sorted to allow comparison
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Answers with a preset result and notes each request as "log | document", so a test can check
// both paths and the number of runs.
class ScriptedValidator : public DocumentValidator {
public:
    ValidationResult Validate(CKVEditorDoc&, const std::string& logPath, const std::string& documentPath) override {
        calls.push_back(logPath + " | " + documentPath);
        return result;
    }
    ValidationResult result = ValidationResult::Valid;
    std::vector<std::string> calls;
};

class ScriptedApp : public SaveApplicationHooks {
public:
    bool CloseOpenDocument(const std::string& path) override {
        closed.push_back(path);
        return closes;
    }
    void OpenDocumentFile(const std::string& path) override { opened.push_back(path); }
    bool IsSavingAll() const override { return savingAll; }
    // Set to false, it plays a log window that refuses to close, which must make the save go on
    // without validation.
    bool closes = true;
    bool savingAll = false;
    std::vector<std::string> closed, opened;
};

// Entries of the folder that a save of the named file left as temporary files.
std::vector<std::string> LeftBy(const std::string& folder, const std::string& name) {
    std::vector<std::string> left;
    // The dot after the name keeps the match to one target: the temporary files of "saved.sec" are
    // not counted for "opened.sec".
    for (const std::string& entry : FolderEntries(folder))
        if (entry.starts_with("." + name + ".")) left.push_back(entry);
    return left;
}

// Holds the word "text" once in small letters, the place where Edit inserts. The TXT tags do not
// match, as the search respects letter case.
const std::string kDoc = kSectionHeader + "<SEC><TXT>Some text here.</TXT></SEC>";

} // namespace

class DocumentSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The writer keeps a cache for the whole run of the program. It is cleared on both sides
        // of a test so that no result depends on the tests before it.
        DocumentWriter::ResetRunCache();
        // The document-type form without added line breaks is what the literal file contents below
        // are written in. Tests of the XML form switch it on themselves.
        env.program.useXmlFormat = false;
        env.program.addTextLineBreaks = false;
    }
    void TearDown() override { DocumentWriter::ResetRunCache(); }

    std::unique_ptr<CKVEditorDoc> Open(const std::string& path) {
        auto doc = std::make_unique<CKVEditorDoc>();
        EXPECT_TRUE(doc->OnOpenDocument(path)) << path;
        // The save road without the structure checks; ValidationOnSave installs its own.
        doc->m_saveHooks.validator = nullptr;
        return doc;
    }
    // A change through the editing operations, so that an undo step is recorded.
    static void Edit(CKVEditorDoc& doc, std::string_view word) {
        // The position is taken from the text with its markers, the same text InsertText counts
        // in.
        const long at = static_cast<long>(doc.View().find("text"));
        ASSERT_GT(at, 0);
        ASSERT_GT(doc.InsertText(at, word, true, true), 0);
        doc.SetModifiedFlag(true);
    }
    bool Shown(std::string_view start) const {
        for (const auto& s : env.prompt.shown)
            if (s.text.rfind(start, 0) == 0) return true;
        return false;
    }

    DocumentTestEnv env;
};

TEST_F(DocumentSaveTest, SaveWritesInOneStepAndSettlesTheDocument) {
    const std::string path = env.work.Write("a.sec", kDoc);
    // An unusual mode, so that the later check proves the new file took over the permissions of
    // the one it replaced.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto doc = Open(path);
    Edit(*doc, "new ");
    // Without an undo step recorded here, the zero after the save would prove nothing.
    ASSERT_GT(doc->m_undoList.Count(), 0);

    ASSERT_TRUE(doc->OnSaveDocument());   // no view: written all the same
    EXPECT_EQ(ReadBytes(path), kSectionHeader + "<SEC><TXT>Some new text here.</TXT></SEC>");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->m_undoList.Count(), 0);
    EXPECT_EQ(doc->m_nHeaderLength, 35);
    // The document must still hold its file after the save: a probe for exclusive access fails.
    EXPECT_FALSE(kv::LockedFile::ProbeExclusive(path));
    EXPECT_TRUE(env.prompt.shown.empty());
    // The backup copy was rewritten to match the saved file before the flag was cleared.
    EXPECT_EQ(ReadBytes(env.work.File("a.se$")), ReadBytes(path));
    // Nothing else is left in the folder.
    EXPECT_EQ(FolderEntries(env.work.Path()), (std::vector<std::string>{"a.se$", "a.sec"}));
    // Closing a saved document removes its backup copy, which is no longer needed.
    doc.reset();
    EXPECT_FALSE(kv::FileExists(env.work.File("a.se$")));
}

TEST_F(DocumentSaveTest, ReadOnlyDocumentSavesOnlyUnderAnotherName) {
    const std::string path = env.work.Write("ro.sec", kDoc);
    auto doc = Open(path);
    doc->m_dwAccess = CKVEditorDoc::Access::ReadOnly;
    // The flag is set without an edit, so the copy saved further down must equal the original
    // bytes.
    doc->SetModifiedFlag(true);
    EXPECT_FALSE(doc->OnSaveDocument());
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_EQ(env.prompt.shown[0].text, "File is opened for reading only.  Use File - Save As to save changes.");
    EXPECT_EQ(env.prompt.shown[0].title, "File Save");
    EXPECT_EQ(env.prompt.shown[0].icon, kv::PromptIcon::Stop);
    // A refused save must leave the document modified, or the changes could be lost on closing
    // without a question.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(ReadBytes(path), kDoc);

    const std::string copy = env.work.File("copy.sec");
    ASSERT_TRUE(doc->OnSaveDocument(copy));
    EXPECT_EQ(ReadBytes(copy), kDoc);
    // Save As makes the document writable, because from now on it belongs to the new file.
    EXPECT_TRUE(doc->IsWritable());
    EXPECT_EQ(doc->m_szPath, copy);
    EXPECT_FALSE(doc->IsModified());
    // The new file is held; the old one is let go.
    EXPECT_FALSE(kv::LockedFile::ProbeExclusive(copy));
    EXPECT_TRUE(kv::LockedFile::ProbeExclusive(path));
    EXPECT_EQ(doc->Title().find("(READ ONLY)"), std::string::npos);
}

TEST_F(DocumentSaveTest, SaveAsOverAFileAnotherEditorHoldsIsRefused) {
    const std::string path = env.work.Write("mine.sec", kDoc);
    const std::string theirs = env.work.Write("theirs.sec", "their bytes");
    kv::LockedFile other;
    // Two LockedFile objects exclude each other even within one process, so no second program is
    // needed here.
    ASSERT_TRUE(other.OpenReadWrite(theirs));
    auto doc = Open(path);
    Edit(*doc, "new ");
    EXPECT_FALSE(doc->SaveDocument(theirs));
    EXPECT_TRUE(Shown("Unable to save file " + theirs + ". It is open in another program."));
    EXPECT_EQ(ReadBytes(theirs), "their bytes");
    // After a refusal the document still belongs to its old file, with path, changes and lock
    // unchanged, so that a plain save still goes there.
    EXPECT_EQ(doc->m_szPath, path);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(kv::LockedFile::ProbeExclusive(path));   // still ours

    // Once the other editor lets go, Save As replaces it.
    other.Close();
    EXPECT_TRUE(doc->SaveDocument(theirs));
    EXPECT_EQ(ReadBytes(theirs), kSectionHeader + "<SEC><TXT>Some new text here.</TXT></SEC>");
}

// The child process writes under a small file-size limit, so the write of the new file
// fails with EFBIG (SIGXFSZ ignored), the way a full disk fails it.
TEST_F(DocumentSaveTest, FailedWriteLeavesTheOldFileTheChangesAndTheBackup) {
    // The body is over 64 KiB, well beyond the 16 KiB limit set in the child, so the write is
    // certain to fail part of the way.
    const std::string body = kSectionHeader + "<SEC><TXT>" + std::string(64 * 1024, 'x') + " text</TXT></SEC>";
    const std::string path = env.work.Write("big.sec", body);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        {
            // The inner block destroys the document before the child exits, which puts the closing
            // step to the test as well: it must keep the backup copy.
            CKVEditorDoc doc;
            // Leaving through _exit skips the destructors of the fixture copied by fork, which
            // would otherwise clear away the folder the parent still examines.
            if (!doc.OnOpenDocument(path)) ::_exit(10);
            Edit(doc, "more ");
            // The backup copy must be written before the limit is lowered, since it is just as
            // large as the document and would fail too.
            if (doc.AutoBackupIfModified() != 1) ::_exit(11);
            struct rlimit limit {16 * 1024, 16 * 1024};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(12);
            // The parent sees nothing of the child but its exit code, so each check has a number
            // of its own and the first failure decides.
            if (doc.OnSaveDocument()) code = 13;
            else if (!doc.IsModified()) code = 14;
            else if (!Shown("Unable to save file " + path + ": ")) code = 15;
            else if (doc.m_nBackupState != 2) code = 16;
            else if (doc.m_undoList.Count() == 0) code = 17;
            else if (!Shown("Unable to save file " + path + ": File too large.")) code = 18;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A normal exit shows that the write failed with an error the program handled, not through the
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(path), body);
    // The backup copy outlived the document; no temporary file is left.
    EXPECT_EQ(FolderEntries(env.work.Path()), (std::vector<std::string>{"big.se$", "big.sec"}));
    // The edit survives in the backup copy alone, as the file itself still has its old contents.
    EXPECT_NE(ReadBytes(env.work.File("big.se$")).find("more text"), std::string::npos);
}

TEST_F(DocumentSaveTest, FailedSaveAsKeepsTheBackupAndALaterSaveSettlesIt) {
    const std::string path = env.work.Write("f.sec", kDoc);
    {
        auto doc = Open(path);
        Edit(*doc, "new ");
        ASSERT_EQ(doc->AutoBackupIfModified(), 1);
        // The folder does not exist, so the new file cannot even be created. The document must go
        // on as if Save As had not been tried.
        EXPECT_FALSE(doc->SaveDocument(env.work.File("missing-folder/f.sec")));
        EXPECT_TRUE(Shown("Unable to save file "));
        EXPECT_EQ(doc->m_szPath, path);
        EXPECT_TRUE(doc->IsModified());
    }
    // Closing after a failed save keeps the backup copy, which now holds the sole record of the
    // edit.
    EXPECT_TRUE(kv::FileExists(env.work.File("f.se$")));
    EXPECT_EQ(ReadBytes(path), kDoc);

    // The same, then a good save: the companions settle as after any save.
    auto doc = Open(path);
    Edit(*doc, "new ");
    EXPECT_FALSE(doc->SaveDocument(env.work.File("missing-folder/f.sec")));
    // State 2 keeps the backup copy through a close, as in the file-size test above. The good save
    // returns it to 0, after which closing deletes the copy.
    EXPECT_EQ(doc->m_nBackupState, 2);
    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_EQ(doc->m_nBackupState, 0);
    doc.reset();
    EXPECT_FALSE(kv::FileExists(env.work.File("f.se$")));
}

TEST_F(DocumentSaveTest, RestoredBackupCopySettlesItsCompanions) {
    // Saved under its own name: the previously saved copy goes.
    {
        const std::string path = env.work.Write("r.sec", kDoc);
        env.work.Write("r.se!", "previous");
        auto doc = Open(path);
        // Set by hand to play a document that was opened from its restored backup copy, with the
        // "!" file holding the version before it.
        doc->m_nBackupState = 1;
        ASSERT_TRUE(doc->OnSaveDocument());
        EXPECT_EQ(doc->m_nBackupState, 0);
        EXPECT_FALSE(kv::FileExists(env.work.File("r.se!")));
        EXPECT_EQ(doc->Title().find("(BACKUP)"), std::string::npos);
    }
    // Saved under another name: the old file gets its previous version back.
    {
        const std::string path = env.work.Write("s.sec", kDoc);
        env.work.Write("s.se!", "previous");
        env.work.Write("s.se$", "backup");
        auto doc = Open(path);
        doc->m_nBackupState = 1;
        ASSERT_TRUE(doc->OnSaveDocument(env.work.File("t.sec")));
        // The document has moved to t.sec, so the old name gets its earlier contents back and both
        // companions of s.sec disappear.
        EXPECT_EQ(env.work.Read("s.sec"), "previous");
        EXPECT_FALSE(kv::FileExists(env.work.File("s.se!")));
        EXPECT_FALSE(kv::FileExists(env.work.File("s.se$")));
        EXPECT_EQ(ReadBytes(env.work.File("t.sec")), kDoc);
    }
}

TEST_F(DocumentSaveTest, StoredHeaderIsKeptOnlyByItsRule) {
    env.program.useXmlFormat = true;
    const std::string fixture = DocumentTestEnv::ReadFixture("xmlform.sec");
    // Everything ahead of the root tag, style sheet line included, counts as the stored header.
    const std::string storedHeader = fixture.substr(0, fixture.find("<SEC"));
    // The fixture must contain a style sheet, otherwise a header written anew could pass for the
    // stored one.
    ASSERT_NE(storedHeader.find("xml-stylesheet"), std::string::npos);
    const std::string path = env.CopyFixture("xmlform.sec", "x.sec");
    auto doc = Open(path);
    const long headerLength = doc->m_nHeaderLength;
    ASSERT_TRUE(doc->OnSaveDocument());
    // Only the header is carried over. The root start tag after it is compared with the one the
    // writer produces itself.
    EXPECT_EQ(ReadBytes(path).rfind(storedHeader + DocumentWriter::XmlRootStartTag("SEC"), 0), 0u);
    EXPECT_EQ(doc->m_nHeaderLength, headerLength);

    // Save As writes a new header (no style sheet without XMLUSEXSL).
    ASSERT_TRUE(doc->OnSaveDocument(env.work.File("y.sec")));
    EXPECT_EQ(ReadBytes(env.work.File("y.sec")).rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?><SEC ", 0), 0u);
    // 45 is the bare declaration, so the style sheet line is no longer counted.
    EXPECT_EQ(doc->m_nHeaderLength, 45);

    // Another form converts the whole file.
    env.program.useXmlFormat = false;
    ASSERT_TRUE(doc->OnSaveDocument());
    // The setting wins over the form the file was read in: header and root tag both change, and
    // the document's own form flag and length follow.
    EXPECT_EQ(ReadBytes(env.work.File("y.sec")).rfind(kSectionHeader + "<SEC><TXT>", 0), 0u);
    EXPECT_FALSE(doc->m_bXmlForm);
    EXPECT_EQ(doc->m_nHeaderLength, 35);

    // A document file's header (36 bytes) is always written anew.
    const std::string docPath = env.work.Write("d.doc", "<!DOCTYPE DOC SYSTEM \"DOCUMENT.INI\"><DOC>x</DOC>");
    auto other = Open(docPath);
    ASSERT_EQ(other->m_nHeaderLength, 36);
    EXPECT_FALSE(other->KeepsHeaderOnSave());
    ASSERT_TRUE(other->OnSaveDocument());
    EXPECT_EQ(ReadBytes(docPath), "<!DOCTYPE DOC SYSTEM \"DOCUMENT.INI\"><DOC>x</DOC>");
}

TEST_F(DocumentSaveTest, ValidationOnSave) {
    // Both helpers are declared before the document, which holds plain pointers to them, so they
    // are still alive when it closes.
    ScriptedValidator validator;
    ScriptedApp app;
    const std::string path = env.work.Write("v.sec", kDoc);
    auto doc = Open(path);
    doc->m_saveHooks.validator = &validator;
    doc->m_saveHooks.app = &app;
    const std::string log = env.work.File("validate.log");

    // Errors found: asked whether to see the log; Yes opens it after the save.
    validator.result = ValidationResult::ErrorsFound;
    env.prompt.Answer(kv::PromptAnswer::Yes);
    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_EQ(validator.calls, (std::vector<std::string>{log + " | " + path}));
    // A log from an earlier run may be open in the editor, so it has to be closed before it is
    // written again.
    EXPECT_EQ(app.closed, (std::vector<std::string>{log}));
    EXPECT_EQ(app.opened, (std::vector<std::string>{log}));
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_EQ(env.prompt.shown[0].title, "v.sec");
    EXPECT_EQ(env.prompt.shown[0].buttons, kv::PromptButtons::YesNo);
    EXPECT_NE(env.prompt.shown[0].text.find("Would you like to see this file?"), std::string::npos);

    // During Save All: a message only.
    app.savingAll = true;
    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_EQ(env.prompt.shown.back().buttons, kv::PromptButtons::Ok);
    // Still the one opening from the first save: Save All must not stop for a question or bring up
    // a log.
    EXPECT_EQ(app.opened.size(), 1u);

    // The log stays open: saved without validation.
    app.closes = false;
    ASSERT_TRUE(doc->OnSaveDocument());
    EXPECT_EQ(env.prompt.shown.back().title, "Unable to Validate");
    // Two runs, from the first two saves. The third was written without calling the validator.
    EXPECT_EQ(validator.calls.size(), 2u);

    // Not in the hidden batch modes, not with VALIDATE off, not for a backup copy.
    app.closes = true;
    env.switches.hidden = true;
    ASSERT_TRUE(doc->OnSaveDocument());
    // Each condition is put back before the next is tried, so that every save is held back by one
    // cause alone.
    env.switches.hidden = false;
    env.program.validate = false;
    ASSERT_TRUE(doc->OnSaveDocument());
    env.program.validate = true;
    // The backup is written for a modified document, and the save before has cleared the flag.
    doc->SetModifiedFlag(true);
    ASSERT_EQ(doc->AutoBackupIfModified(), 1);
    EXPECT_EQ(validator.calls.size(), 2u);
}

TEST_F(DocumentSaveTest, HiddenTailoringOptionsByTheSetting) {
    const std::string body = kSectionHeader + "<SEC><TAI OPT=A>a</TAI><TAI OPT=B>b</TAI><TAI OPT=A,B>c</TAI></SEC>";
    struct Case {
        // 0 writes hidden options, 2 leaves them out without a question, and 1 asks the user
        // first.
        int strip;
        kv::PromptAnswer answer;
        bool asked;
        std::string written;
    };
    // With A selected and B not, stripping drops the element for B and shortens the list "A,B" to
    // "A", because that element is still visible through A.
    const Case cases[] = {
        {0, kv::PromptAnswer::Ok, false, "<SEC><TAI OPT=A>a</TAI><TAI OPT=B>b</TAI><TAI OPT=A,B>c</TAI></SEC>"},
        {2, kv::PromptAnswer::Ok, false, "<SEC><TAI OPT=A>a</TAI><TAI OPT=A>c</TAI></SEC>"},
        {1, kv::PromptAnswer::Yes, true, "<SEC><TAI OPT=A>a</TAI><TAI OPT=A>c</TAI></SEC>"},
        {1, kv::PromptAnswer::No, true, "<SEC><TAI OPT=A>a</TAI><TAI OPT=B>b</TAI><TAI OPT=A,B>c</TAI></SEC>"},
    };
    for (const Case& c : cases) {
        // Both ways are run because the hidden state is restored through the view when there is
        // one and by the document itself when there is none.
        for (bool withView : {false, true}) {
            SCOPED_TRACE(std::to_string(c.strip) + (withView ? " view" : ""));
            env.prompt.shown.clear();
            env.program.stripHiddenTai = c.strip;
            const std::string path = env.work.Write("tai.sec", body);
            // Must be declared before the document, which keeps its address in the save hooks.
            FakeSaveView view;
            auto doc = Open(path);
            if (withView) doc->m_saveHooks.view = &view;
            // B is left unselected, so its element is hidden when the save begins.
            doc->m_pTailorOptions = {{"A", true}, {"B", false}};
            doc->ApplyTailoringOptions(doc->m_pTailorOptions, true);
            // An answer is prepared just for the rows that ask, so none is left waiting for a
            // later row.
            if (c.asked) env.prompt.Answer(c.answer);
            ASSERT_TRUE(doc->OnSaveDocument());
            EXPECT_EQ(ReadBytes(path), kSectionHeader + c.written);
            EXPECT_EQ(env.prompt.shown.size(), c.asked ? 1u : 0u);
            // Read off the expected text: "OPT=B" still stands in it when the option was kept.
            // This decides how the view must be told to apply the options.
            const bool retained = c.written.find("OPT=B") != std::string::npos;
            if (withView) {
                // Grids go off before any other call to the view and come back after all of them,
                // so they do not work on entries while the save changes them.
                EXPECT_EQ(view.calls.front(), "grids off");
                EXPECT_EQ(view.calls.back(), "grids on");
                const std::string applied = retained ? "apply with flags" : "apply";
                EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), applied), view.calls.end());
                if (retained) {
                    EXPECT_EQ(view.lastFlags.at(1), 1);
                }
                EXPECT_EQ(view.waitCount, 0);
            } else {
                // The options hidden before the save are hidden again.
                EXPECT_TRUE(doc->m_pTailorOptions[0].selected);
                EXPECT_FALSE(doc->m_pTailorOptions[1].selected);
                // The entries run SEC, TAI, end of TAI, TAI, so three steps from the head lead to
                // the element for B. It is still in the document and hidden even where the file
                // was written without it.
                const StackEntry* second = doc->head->next->next->next;
                ASSERT_TRUE(second->IsTAI() && second->IsStartTag());
                EXPECT_TRUE(second->IsHidden());
            }
        }
    }
}

TEST_F(DocumentSaveTest, HiddenElementsAreWrittenAndHiddenAgain) {
    const std::string path = env.work.Write("n.sec", kSectionHeader + "<SEC><TXT>a<NTE>note</NTE>b</TXT></SEC>");
    auto doc = Open(path);
    // Find also makes the tag current, and SetCurrentHidden below acts on that one, so the order
    // matters.
    ASSERT_NE(doc->Find("NTE"), nullptr);
    doc->SetCurrentHidden(true);
    ASSERT_TRUE(doc->OnSaveDocument());
    // Hiding affects the display and not the file, so the note must be written in full.
    EXPECT_EQ(ReadBytes(path), kSectionHeader + "<SEC><TXT>a<NTE>note</NTE>b</TXT></SEC>");
    EXPECT_TRUE(doc->Find("NTE")->formatFlags & TF_HIDDEN);

    // UnhideAll itself leaves them shown (Accept Revisions and batch search rely on it).
    doc->UnhideAll(false, nullptr);
    EXPECT_FALSE(doc->Find("NTE")->formatFlags & TF_HIDDEN);
}

// The child's save dies half-way through its write: the file-size limit raises SIGXFSZ,
// which ends the process as kill -9 does, and the temporary file stays behind.
TEST_F(DocumentSaveTest, TemporaryFilesOfAnInterruptedSaveGoAtTheNextOpenOrSave) {
    const std::string body = kSectionHeader + "<SEC><TXT>" + std::string(64 * 1024, 'x') + " text</TXT></SEC>";
    for (const bool bySave : {false, true}) {
        // Each pass has its own file name, so that leftovers of one cannot be counted in the
        // other.
        const std::string name = bySave ? "saved.sec" : "opened.sec";
        SCOPED_TRACE(name);
        const std::string path = env.work.Write(name, body);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto doc = Open(path);
            Edit(*doc, "more ");
            struct rlimit limit {16 * 1024, 16 * 1024};
            // The default action of SIGXFSZ also dumps core. A limit of zero keeps a core file
            // from being written.
            struct rlimit noCore {0, 0};
            ::signal(SIGXFSZ, SIG_DFL);
            if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(12);
            // This call is not expected to return. If it did, the exit code 13 below would make
            // the signal check in the parent fail.
            doc->OnSaveDocument();
            ::_exit(13);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        // Confirms that the child really left a temporary file, without which the check at the end
        // would pass for no reason.
        ASSERT_EQ(LeftBy(env.work.Path(), name).size(), 1u);

        auto doc = Open(path);
        // Opening comes first in both passes. The second goes on to a full save, after which no
        // temporary file may be left either.
        if (bySave) {
            Edit(*doc, "new ");
            ASSERT_TRUE(doc->OnSaveDocument());
        }
        EXPECT_TRUE(LeftBy(env.work.Path(), name).empty()) << ::testing::PrintToString(LeftBy(env.work.Path(), name));
        // The half-written text must not have reached the file, so the child's word is absent in
        // both passes.
        EXPECT_EQ(ReadBytes(path).find("more"), std::string::npos);
    }
}

TEST_F(DocumentSaveTest, AnotherWritersTemporaryFileStays) {
    const std::string path = env.work.Write("w.sec", kDoc);
    // Plays another program in the middle of saving the same file, with its temporary file still
    // in use.
    LiveWriter writer(path);
    ASSERT_TRUE(writer.Ready());
    const std::vector<std::string> live = LeftBy(env.work.Path(), "w.sec");
    ASSERT_EQ(live.size(), 1u);
    {
        auto doc = Open(path);
        Edit(*doc, "new ");
        ASSERT_TRUE(doc->OnSaveDocument());
        // The same name must be there after both an open and a save, since its writer is still
        // running.
        EXPECT_EQ(LeftBy(env.work.Path(), "w.sec"), live);
    }
    // With the writer gone the file counts as abandoned, and the next open removes it.
    writer.Kill();
    auto doc = Open(path);
    EXPECT_TRUE(LeftBy(env.work.Path(), "w.sec").empty());
    // The edit saved while the other writer was alive is still in place.
    EXPECT_NE(ReadBytes(path).find("Some new text"), std::string::npos);
}

// Save As under a companion's name would make the file its own backup copy.
TEST_F(DocumentSaveTest, SaveAsRefusesCompanionNames) {
    const std::string path = env.work.Write("a.sec", kDoc);
    auto doc = Open(path);
    Edit(*doc, "new ");
    // The last two names have no extension, so the rule must look at the final character of the
    // whole name as well.
    for (const char* name : {"b.se$", "b.se!", "plain$", "plain!"}) {
        SCOPED_TRACE(name);
        env.prompt.shown.clear();
        const std::string target = env.work.File(name);
        EXPECT_FALSE(doc->OnSaveDocument(target));
        ASSERT_EQ(env.prompt.shown.size(), 1u);
        EXPECT_EQ(env.prompt.shown[0].text, "Unable to save file " + target +
                                                ".\nFinal character of file extension must not be a dollar sign ($) "
                                                "or an exclamation mark (!).");
        EXPECT_EQ(env.prompt.shown[0].title, "File Save");
        // The refusal must come before anything is written under the new name.
        EXPECT_FALSE(kv::FileExists(target));
        EXPECT_EQ(doc->m_szPath, path);
        EXPECT_TRUE(doc->IsModified());
    }
    // A new document, too.
    CKVEditorDoc fresh;
    // A new document has no file yet, so the rule must depend on the target name alone.
    ASSERT_TRUE(fresh.OnNewDocument());
    fresh.m_saveHooks.validator = nullptr;
    EXPECT_FALSE(fresh.OnSaveDocument(env.work.File("new.se$")));
    EXPECT_FALSE(kv::FileExists(env.work.File("new.se$")));
    // Closed first, so that the check also covers whatever closing does to the file and its
    // companions.
    doc.reset();
    EXPECT_EQ(ReadBytes(path), kDoc);
}

// A companion that is the document's own file through a link is never written, renamed
// over it or deleted in its place.
TEST_F(DocumentSaveTest, CompanionLinkedToTheOwnFileIsLeftAlone) {
    struct Case {
        const char* label;
        char companion;
        // The state chooses the step to be tested: with 1 the close would rename the "!" copy
        // back, while 0 is the ordinary state in which a backup is written.
        int state;
    };
    const Case cases[] = {
        {"backup copy written", '$', 0},
        {"previous copy renamed back on close", '!', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir folder;
        const std::string path = folder.Write("a.sec", kDoc);
        std::string link = path;
        // A companion differs from its document in the last character alone: a.sec has a.se$ and
        // a.se!.
        link.back() = c.companion;
        ASSERT_EQ(::symlink("a.sec", link.c_str()), 0);
        {
            auto doc = Open(path);
            Edit(*doc, "new ");
            doc->m_nBackupState = c.state;
            if (c.companion == '$') {
                // Writing the backup would go through the link into the document's own file, so 0
                // reports that nothing was written.
                EXPECT_EQ(doc->AutoBackupIfModified(), 0);
            }
        }
        struct stat st {};
        // lstat does not follow links. Had the link been renamed over the document, stat would
        // hide this or fail, while lstat shows a link in place of a regular file.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The unsaved edit must not have come in through the link either.
        EXPECT_EQ(ReadBytes(path), kDoc);
    }
}
