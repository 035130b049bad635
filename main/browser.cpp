// Placeholder: the browser.
#include "main/main.h"

void browse() {}
