// Program entry: the application object runs the editor.
#include "app/KVEditorApp.h"

wxIMPLEMENT_APP(CKVEditorApp);
