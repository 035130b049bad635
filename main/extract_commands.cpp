// Placeholder: E, ED and EF.
#include "console/console.h"
#include "main/commands.h"

void command_extract(bool) { con::exit(1); }
void command_extract_list() { con::exit(1); }
