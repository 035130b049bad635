// tovrak-mount: an archive's entries as read-only files below a mount point.
#include "mount/run.h"

int main(int argc, char** argv) { return mount::run(argc, argv); }
