// The floor for a headless start: a program that does nothing, linked with the
// same libraries as kestova-studio-serve (bench/serve_start.sh).
int main() { return 0; }
