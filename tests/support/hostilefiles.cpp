#include "support/hostilefiles.h"

#include "platform/files.h"

namespace zv::test {

const std::vector<std::string>& HostileShortcutFiles() {
    static const std::vector<std::string> files = [] {
        std::string binary;
        for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131 + 7) & 0xff);
        const std::string shortcut = "[InternetShortcut]\r\nURL=http://keep/\r\n";
        const std::string other = "[Other]\r\nk=v\r\n";
        std::string many = shortcut;
        for (int i = 0; i < 1000; ++i)
            many += "[Zorvane]\r\nStat=1\r\n[InternetShortcut]\r\nURL=x\r\n";
        return std::vector<std::string>{
            shortcut + other + binary,         // binary tail
            binary + "\n" + shortcut + other,  // binary head
            // One endless line of half what a read takes (a save adds to it).
            shortcut + other + std::string(MaxFileBytes / 2, 'y'),
            shortcut + other + std::string(4096, '\0'),            // a block of NUL bytes
            "[InternetShortcut]\rURL=http://keep/\r[Other]\rk=v",  // CR only, no final end
            "[InternetShortcut]\nURL=http://keep/\n[Other]\nk=v",  // LF only, no final end
            shortcut + "[Other]\r\nk=v\r\nnot\xff\xfeutf8\r\n",    // not UTF-8
            many + other,                                          // a thousand duplicates
            "\xEF\xBB\xBF" + shortcut + other,                     // byte-order mark
        };
    }();
    return files;
}

}  // namespace zv::test
