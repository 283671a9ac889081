// Video cards on Linux: the PCI devices of class 0x03 (display controllers) in sysfs.
#include "video_cards.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>

int count_video_cards(const char* pci_dir)
{
    DIR* dir = opendir(pci_dir);
    if (dir == nullptr)
        return -1;
    int cards = 0;
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        char path[4096];
        snprintf(path, sizeof path, "%s/%s/class", pci_dir, e->d_name);
        FILE* f = fopen(path, "r");
        if (f == nullptr)
            continue;
        char text[32] = {};
        if (fgets(text, sizeof text, f) != nullptr && (strtoul(text, nullptr, 16) >> 16) == 0x03)
            ++cards;
        fclose(f);
    }
    closedir(dir);
    return cards;
}
