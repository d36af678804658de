/* Stand-ins for the engine library, for the load failures the real one never shows: an entry
 * point under the older name only that refuses to start, and a library without any entry point.
 * The arguments the entry point was given are written to $FAKE_LOK_RECORD. */
#include <stdio.h>
#include <stdlib.h>

#ifdef FAKE_LOK_OLD_HOOK
void* libreofficekit_hook(char const* install_path, char const* profile_url)
{
    char const* record = getenv("FAKE_LOK_RECORD");
    FILE* file = record ? fopen(record, "w") : NULL;
    if (file) {
        fprintf(file, "%s\n%s\n", install_path, profile_url ? profile_url : "(null)");
        fclose(file);
    }
    return NULL;
}
#else
int fake_lok_nothing_here(void)
{
    return 0;
}
#endif
