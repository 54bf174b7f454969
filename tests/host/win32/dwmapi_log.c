/* A stand-in for the desktop window manager's library, put beside the program under Wine: it
   writes each window attribute the host sets to the file named by BRONTAVELA_HOST_LOG, as
   "dwm attribute=<n> size=<bytes> value=<first four bytes as a number>", and reports success. */
#include <windows.h>

#include <stdio.h>

__declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    char path[1024];
    const DWORD length = GetEnvironmentVariableA("BRONTAVELA_HOST_LOG", path, sizeof(path));
    (void)window;
    if (length == 0 || length >= sizeof(path))
        return S_OK;
    FILE *file = fopen(path, "ab");
    if (!file)
        return S_OK;
    long number = 0;
    if (value && size >= sizeof(DWORD))
        number = (long)*(const DWORD *)value;
    fprintf(file, "dwm attribute=%lu size=%lu value=%ld\n", (unsigned long)attribute, (unsigned long)size, number);
    fclose(file);
    return S_OK;
}
