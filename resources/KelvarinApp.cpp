// The resource library's application object.
//
// KelvarinENU.so is a resource-only library: its resources (root
// ":/KelvarinENU", language en_US) are compiled in by rcc and register
// themselves with Qt's resource system when the library is loaded, and leave
// it when the library is unloaded. Besides them the library holds one
// application object and nothing else: no function is exported and nothing
// in this system loads the library.
//
// The Windows library's application object is an MFC application with no
// name, no overrides and no data of its own, whose only life is its
// construction at load and destruction at unload. MFC does not exist here, so
// the class stands alone with that life: a process-wide object the loader
// constructs when the library is loaded and destroys when it is unloaded.

namespace {

class CKelvarinApp {
 public:
  // No application name: the host's own is used, as with a null name.
  // Declared out of line so that the object is one the loader must
  // construct and destroy, never one optimised away as unused.
  CKelvarinApp();
  ~CKelvarinApp();
  CKelvarinApp(const CKelvarinApp&) = delete;
  CKelvarinApp& operator=(const CKelvarinApp&) = delete;
};

CKelvarinApp::CKelvarinApp() {}
CKelvarinApp::~CKelvarinApp() {}

// The library's one application object.
CKelvarinApp theApp;

}  // namespace
