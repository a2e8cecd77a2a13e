// Placeholder until the command line is written.
#include <cstdio>
int main() { std::puts("okikae-cli: not yet"); return 2; }
