// Every object of the core linked with nothing but the platform part that
// every program uses: a core that reached into the console program (its
// dialogues, the terminal, the result file, the command interpreter) would
// fail to link here, and so fail the build.
int main() { return 0; }
