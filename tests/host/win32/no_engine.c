/* Loads, and offers nothing the host needs. */
__declspec(dllexport) int brontavela_nothing(void) { return 0; }
