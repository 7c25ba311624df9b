// lvlorder stand-in: the second generation step.
#include "outside/batch_standin.h"

int main(int argc, char** argv) { return outside::run_batch({"lvlorder", false, {}}, argc, argv); }
