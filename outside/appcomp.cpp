// appcomp stand-in: the last generation step.
#include "outside/batch_standin.h"

int main(int argc, char** argv) { return outside::run_batch({"appcomp", false, {}}, argc, argv); }
