// A dispset for appbuild's tests: logs its start like the outside stand-ins
// and ends with STANDIN_DISPSET_EXIT after writing STANDIN_DISPSET_STDERR.
// Copied into a test's program directory under the name dispset.
#include "outside/batch_standin.h"

int main(int argc, char** argv) { return outside::run_batch({"dispset", true, {}}, argc, argv); }
