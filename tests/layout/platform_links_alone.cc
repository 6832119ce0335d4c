// Linked with every object of velmora_platform and nothing above it, so the
// build fails when the platform layer calls into a layer that uses it.
int main() { return 0; }
