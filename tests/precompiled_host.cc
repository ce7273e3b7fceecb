// The program that carries the tests' precompiled header: nothing to run.
int main() { return 0; }
