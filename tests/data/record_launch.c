/* A stand-in program for the "OS Command" tests. It appends to the file named by the
 * TL_RECORD_FILE environment variable one block: "run", each argument ("arg:<text>"), its
 * working folder ("cwd:<path>") and each open descriptor ("fd:<n>"), then "end". */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int fds[256];
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d != NULL) {
        const int own = dirfd(d);
        struct dirent* e;
        while ((e = readdir(d)) != NULL && count < 256) {
            if (e->d_name[0] == '.') continue;
            const int fd = atoi(e->d_name);
            if (fd != own) fds[count++] = fd;
        }
        closedir(d);
    }
    const char* path = getenv("TL_RECORD_FILE");
    if (path == NULL) return 2;
    FILE* f = fopen(path, "a");
    if (f == NULL) return 3;
    fprintf(f, "run\n");
    for (int i = 0; i < argc; ++i) fprintf(f, "arg:%s\n", argv[i]);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != NULL) fprintf(f, "cwd:%s\n", cwd);
    for (int i = 0; i < count; ++i) fprintf(f, "fd:%d\n", fds[i]);
    fprintf(f, "end\n");
    fclose(f);
    return 0;
}
