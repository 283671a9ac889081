// Vigilor's label table and help texts. Compiled with -fexec-charset=GBK: Chinese leaves as GBK.
#include "labels.h"

#include "resource.h"

// One pair a line, English then Chinese.
// clang-format off
const char* const LABEL_PAIRS[LABEL_PAIR_COUNT * 2] = {
    "WatchDog linked!", "看门狗连接正常!",
    "WatchDog error!", "看门狗连接错误!",
    "Timeout(Seconds):", "死机后重启时间(秒):",
    "Scheduled Restart(days):", "定时重启天数:",
    "Website Monitoring:", "网址监控:",
    "Specified Program Monitoring:", "指定程序监控:",
    "Video Card Monitoring:", "显卡监控:",
    "Date Of Last Boot", "最后开机时间",
    "Total Running Time", "累计运行时间",
    "Scheduled Restart", "定时重启天数",
    "Remaining Time", "定时重启剩余时间",
    "Run Log(See In Runlog.txt)", "运行日志(查看runlog.txt)",
    "Reset times last time:", "看门狗最后重启次数：",
    "VideoCard Number:", "系统显卡数量：",
    "Help", "使用说明",
    "Wiring diagram", "接线说明",
    "Process list", "进程列表",
    "Reset now", "立刻重启",
    "Save config", "保存配置",
    "Watchdog display setup:", "看门狗数码显示状态设置:",
    "Watchdog display No. setup:", "看门狗数码显示编号设置:",
    "Display system time:", "显示系统时间:",
    "Display Cards number:", "显示系统显卡数量:",
    "Watchdog sound switch:", "看门狗喇叭开关:",
    "Hung=not running", "无响应视为退出",
    "Program", "程序",
    "Website", "网址",
    "Video cards", "显卡",
    "ok", "正常",
    "waiting", "等待检查",
    "paused while picking", "选择程序中暂停",
    "not responding %d s", "无响应%d秒",
    "%d failed in a row", "连续失败%d次",
    "next failure resets", "再失败将重启",
    "Close Vigilor?\r\n\r\n"
    "Yes: disable the board and close. It resets nothing until Vigilor starts again.\r\n"
    "No: close and let the board reset this machine in %d s.\r\n"
    "Cancel: keep watching.",
    "退出监控软件?\r\n\r\n"
    "是: 关闭看门狗后退出, 重新运行监控软件前看门狗不会重启电脑.\r\n"
    "否: 直接退出, 看门狗将在%d秒后重启电脑.\r\n"
    "取消: 继续监控.",
    "Reset this machine now?", "立刻重启电脑?",
};
// clang-format on

static_assert(LBL_RESET_QUESTION + 1 == LABEL_PAIR_COUNT, "one Label per pair");

const char* label(int pair, int language)
{
    if (pair < 0 || pair >= LABEL_PAIR_COUNT)
        return "";
    return LABEL_PAIRS[pair * 2 + (language & 1)];
}

std::string label_with_number(int pair, int language, int number)
{
    std::string text = label(pair, language);
    const size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(number));
    return text;
}

namespace {

struct HelpEntry {
    int button_id;
    const char* english;
    const char* chinese;
};

const HelpEntry HELP_TEXTS[] = {
    {IDC_HELP_TIMEOUT,
     "How long does the system restart after the system is dead or blue screen ，Set range: "
     "10-1270 seconds.",
     "死机后重启时间：\r\n"
     "表示看门狗接收到最后的喂狗指令开始计数，当超过这个时间后，看门狗将发出重启信号，"
     "建议将此时间设置为大于您系统的正常开机时间，否则将可能导致系统一直重启。"
     "如果要测试是否自动重启，可以关闭本软件，超过时间后看门狗就会重启。"},
    {IDC_HELP_RESTART_DAYS,
     "Scheduled Restart(days):\r\n0 means not restarting ,Set range: 1-99 days ",
     "定时重启时天数：\r\n表示每间隔多长时间自动重启一次，设置为0表示不定时重启。设置范围1-99天。"},
    {IDC_HELP_WEBSITE,
     "Restart the computer when the website is not accessible and restart only 3 times ,"
     "If you do not need to monitor, empty the input, then save it.",
     "网址监控：\r\n"
     "填写需要监控的网址，例如 www.example.com。监控软件会每隔一段时间检测网络是否可以访问，"
     "网络无法访问时将重启电脑；如果连续重启3次后网络仍然无法访问，将不再重启，"
     "请检查网络是否出现故障。如果不需要监控，清空内容后保存即可。"},
    {IDC_HELP_PROGRAM,
     "Restart the computer when the specified program stops running ,"
     "If you do not need to monitor, empty the input, then save it.\r\n"
     "Tick \"Hung=not running\" to count a window that has not responded for 60 seconds as "
     "stopped.",
     "监控指定程序：\r\n"
     "点击“add”按钮添加，在右侧的进程栏里选择即可添加。如果不需要监控，清空内容后保存即可。\r\n"
     "勾选“无响应视为退出”后，程序窗口连续60秒无响应也视为程序已退出。"},
    {IDC_HELP_DISPLAY, "Setting the display number of the watchdog device.",
     "\r\n"
     "1. 设置看门狗编号：\r\n"
     "设置看门狗数码管默认显示的编号，范围0000-9999。机房里有多台设备时，"
     "给每台看门狗设置不同的编号，一眼就能分辨出是哪一台电脑。\r\n"
     "\r\n"
     "2. 显示系统时间：\r\n"
     "勾选后，看门狗数码管会轮流显示系统当前时间，格式为“小时:分钟”。\r\n"
     "\r\n"
     "3. 系统显卡数量：\r\n"
     "勾选后，看门狗数码管会轮流显示设备管理器中列出的显卡数量，显示为d-xx，其中xx为显卡数量。\r\n"
     "\r\n"
     "\r\n"},
    {IDC_HELP_VIDEO_CARD,
     "Restart the computer when the number of graphics cards change ,and restart only 1 times.",
     "显卡监控：\r\n"
     "监控软件会定时检测显卡数量，当显卡松动、数量不对等异常情况时，重启电脑，只重启一次，"
     "并记录到日志文件，点击“VideoCardList”可以查看当前显卡情况。如需监控，请在前面方框打勾。"},
};

const char GENERAL_HELP_EN[] =
    "Instructions for the use of a watchdog\r\n"
    "\r\n"
    "1. Download the installation package of the watchdog software and unpack it into a folder "
    "on the computer that the watchdog is to guard.\r\n"
    "\r\n"
    "2. Install the watchdog driver. Some products work without a driver, because the system "
    "recognises them as a standard USB device; we still recommend installing it, as with the "
    "driver the monitoring is fuller and more exact.\r\n"
    "\r\n"
    "3. Switch the computer off and connect the cables as the wiring diagram shows. On the "
    "motherboard's front-panel header, \"RST\" usually means the reset pins, which may also be "
    "marked \"Reset\" or \"Res\"; \"PWR\" means the power-switch pins, which may also be marked "
    "\"On/Off\" or \"PWR BTN\". If you are not sure which pins are which, look them up in the "
    "manual of your motherboard.\r\n"
    "\r\n"
    "4. Connect the mains power. The computer normally switches itself on; if it does not, press "
    "its power button as usual. Once the system is up, start the monitoring program.\r\n"
    "\r\n"
    "5. Make the monitoring program start with the system. Some versions add themselves to the "
    "start-up items when they are installed. Otherwise press Win+X and choose Run to open the "
    "Run dialog, enter shell:startup and press Enter, then put a shortcut to the monitoring "
    "program into the start-up folder that opens.\r\n"
    "\r\n"
    "Important: after installing, press the \"Reset now\" button once. If the computer restarts, "
    "the board and its cables are installed correctly. To test the watchdog itself, either "
    "overclock the machine until it hangs, or simply close the monitoring program: when the "
    "timeout has passed without a feed, the watchdog restarts the computer. Remember to start "
    "the monitoring program again after such a test.\r\n"
    "\r\n"
    "Maintenance: to work on the machine without the watchdog resetting it, run "
    "\"Vigilor.exe /disable\". It switches the board off (a running monitoring program does it "
    "and ends) and notes it in the run log; the board counts nothing until the monitoring "
    "program starts again, which arms it again.\r\n"
    "\r\n";

const char GENERAL_HELP_ZH[] =
    "看门狗简单使用说明：\r\n"
    "\r\n"
    "基本功能：看门狗配合监控软件，能够检测电脑死机、蓝屏、网络断开、显卡掉线以及指定程序停止运行等"
    "异常情况，并自动重启系统，让设备可以长期无人值守运行。\r\n"
    "\r\n"
    "1. 下载安装包：下载看门狗软件的安装包，解压到需要监控的电脑上的任意文件夹中。\r\n"
    "\r\n"
    "2. 安装驱动：部分产品无需安装驱动即可使用，但建议安装驱动，这样监控功能更全面、更准确。\r\n"
    "\r\n"
    "3. 连接线路：在电脑关机的状态下，按照接线图连接好线路。主板上的“RST”一般表示复位针脚"
    "（也写作“Reset”、“Res”），“PWR”表示开机针脚（也写作“On/Off”、“PWR BTN”），"
    "具体请参考主板说明书。\r\n"
    "\r\n"
    "4. 通电开机：接通电源后电脑一般会自动开机，如果没有自动开机，请按下电脑的电源按钮。"
    "进入系统后运行监控软件。\r\n"
    "\r\n"
    "5. 开机自动运行：部分版本会自动加入启动项；否则请按Win+X打开“运行”，输入shell:startup"
    "并回车，把本软件的快捷方式放入打开的启动文件夹中。\r\n"
    "\r\n"
    "6. 其他设置：各项设置的含义，请点击设置项右侧对应的“?”按钮查看。"
    "修改网址或程序名称后，请点击“保存配置”按钮。\r\n"
    "\r\n"
    "重要提示：安装完成后，请点击“立刻重启”按钮，如果电脑重新启动，说明安装正确。测试看门狗时，"
    "可以将电脑超频直到死机，也可以直接关闭监控软件，超过设定的时间后电脑就会自动重启。"
    "测试完成后，请重新运行监控软件。\r\n"
    "\r\n"
    "维护：需要维护电脑而不希望看门狗重启时，请运行“Vigilor.exe /disable”。它会关闭看门狗"
    "（正在运行的监控软件会关闭看门狗并退出），并记入运行日志；重新运行监控软件后看门狗再次启用。\r\n"
    "\r\n";

const char VENDOR_CONTACT_ZH[] = "深圳市守望电子科技有限公司\r\n"
                                 "联系人：王先生\r\n"
                                 "电话：0755-0000 0000\r\n"
                                 "微信/QQ：000000000\r\n"
                                 "地址：深圳市南山区科技园示例路0号守望大厦\r\n"
                                 "\r\n";

}  // namespace

const char* help_text(int button_id, int language)
{
    for (const HelpEntry& entry : HELP_TEXTS) {
        if (entry.button_id == button_id)
            return language == 1 ? entry.chinese : entry.english;
    }
    return nullptr;
}

std::string general_help(int language, bool logo_display)
{
    if (language != 1)
        return GENERAL_HELP_EN;
    std::string text = GENERAL_HELP_ZH;
    if (logo_display)
        text += VENDOR_CONTACT_ZH;
    return text;
}
