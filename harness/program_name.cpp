// The name the diagnostics of the code under test start with.
namespace pageidx {
extern const char program_name[] = "pageidx";
}
