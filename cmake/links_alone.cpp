// Linked with one of the program's libraries whole and the libraries below
// it: the link fails when that library calls into a library above it.
int main() { return 0; }
