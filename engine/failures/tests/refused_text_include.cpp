// The failures sit below the text: naming a text header must not compile.
#include "text/text.h"
