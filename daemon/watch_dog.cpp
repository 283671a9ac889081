// uart_watchdog: start-up, the once-a-second cycle, discovery, process check and run log.
#include "watch_dog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <unistd.h>

#include "protocol.h"
#include "uart.h"

set_param_t set_param = {180, 30, 1};
const char* log_file_path = "/var/log/runlog.txt";
const char* device_pattern = "/dev/ttyUSB*";
int32_t monitor_count = 0;

namespace {

constexpr size_t LOG_BUFFER = 1024;
constexpr size_t PROCESS_OUTPUT_MAX = 500;
constexpr int LINE_RATE = 9600;
constexpr time_t SECONDS_PER_DAY = 24 * 60 * 60;
// A day is counted at most once in this span, even when the clock is set back after a count.
constexpr time_t MIN_SECONDS_BETWEEN_DAYS = 12 * 60 * 60;

int32_t fail_time = 0;
int32_t days_count = 0;
int32_t count = 0;  // cycles since the last process check

// atoi's reading (blanks, sign, digits up to the first other character) without its
// undefined behaviour on numbers too large for an int.
int32_t word_number(const char* word)
{
    return static_cast<int32_t>(strtol(word, nullptr, 10));
}

void print_day(int mday, int hour, int min, int sec)
{
    printf("day:%d hour:%d min:%d sec:%d.\n", mday, hour, min, sec);
}

}  // namespace

// ---- run log ----

char* get_time()
{
    static char fallback[] = "??? ??? ?? ??:??:?? ????";
    time_t now = time(nullptr);
    char* text = asctime(localtime(&now));
    if (text == nullptr)
        return fallback;
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n')
        text[len - 1] = '\0';
    return text;
}

void write_log(const char* format, ...)
{
    char message[LOG_BUFFER];
    char line[LOG_BUFFER];
    memset(message, 0, sizeof message);
    memset(line, 0, sizeof line);

    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A message longer than the buffers is cut at 1023 bytes; its entry then lacks the end.
    if (snprintf(line, sizeof line, "[ %s ] : %s", get_time(), message) < 0)
        return;

    FILE* file = fopen(log_file_path, "a+");
    if (file == nullptr) {
        printf("open %s failed, can't write log to file.\n", log_file_path);
        return;
    }
    fwrite(line, 1, strlen(line), file);
    // The next thing to happen may be a hard reset by the board or a reboot: the entry that
    // explains it has to be on the disk before we go on.
    fflush(file);
    fsync(fileno(file));
    fclose(file);
}

// ---- options ----

watch_dog_options parse_options(int argc, char* argv[])
{
    watch_dog_options o;
    // Each option word is compared in turn with the current word, and a value word is then
    // compared with the option words that follow: "-timeout -process_scan 30" sets both.
    int i = 1;
    while (i < argc) {
        if (strcmp(argv[i], "-timeout") == 0) {
            if (++i >= argc)
                break;
            o.timeout_tens = word_number(argv[i]) / 10;
            o.timeout_word = argv[i];
        }
        if (strcmp(argv[i], "-process_scan") == 0) {
            if (++i >= argc)
                break;
            o.process_scan = word_number(argv[i]);
            o.process_scan_word = argv[i];
        }
        if (strcmp(argv[i], "-restart_days") == 0) {
            if (++i >= argc)
                break;
            o.restart_days = word_number(argv[i]);
            o.restart_days_word = argv[i];
        }
        if (strcmp(argv[i], "-restart_now") == 0) {
            if (++i >= argc)
                break;
            o.restart_now = word_number(argv[i]);
        }
        if (strcmp(argv[i], "-devices") == 0) {
            if (++i >= argc)
                break;
            o.devices = argv[i];
        }
        if (strcmp(argv[i], "-log_file") == 0) {
            if (++i >= argc)
                break;
            o.log_file = argv[i];
        }
        ++i;
    }
    return o;
}

bool options_accepted(const watch_dog_options& o)
{
    if (o.timeout_tens < 1 || o.timeout_tens > CMD_FEED_MAX)
        return false;
    if (o.process_scan < 0 || (o.process_scan >= 1 && o.process_scan <= 9))
        return false;
    return o.restart_days <= 99;
}

// ---- day test ----

day_clock start_day_clock(time_t now)
{
    struct tm local;
    localtime_r(&now, &local);
    day_clock c;
    c.mday = local.tm_mday;
    c.hour = local.tm_hour;
    c.min = local.tm_min;
    c.sec = local.tm_sec;
    c.last_test = now;
    return c;
}

bool start_time_passed(const day_clock& start, time_t prev, time_t now)
{
    if (now <= prev)
        return false;
    if (now - prev >= SECONDS_PER_DAY)
        return true;
    // The start's time of day on the dates of both ends of the step; mktime places it in the
    // right daylight-saving period (and moves a time that a spring change skips past the gap).
    for (time_t end : {prev, now}) {
        struct tm day;
        localtime_r(&end, &day);
        day.tm_hour = start.hour;
        day.tm_min = start.min;
        day.tm_sec = start.sec;
        day.tm_isdst = -1;
        time_t at = mktime(&day);
        if (at != static_cast<time_t>(-1) && at > prev && at <= now)
            return true;
    }
    return false;
}

bool count_day(day_clock* start, time_t now)
{
    bool passed = start_time_passed(*start, start->last_test, now);
    start->last_test = now;
    if (!passed)
        return false;
    if (start->last_count != 0 && now - start->last_count < MIN_SECONDS_BETWEEN_DAYS)
        return false;
    start->last_count = now;
    return true;
}

bool is_hour_24_later(day_clock* start, time_t now)
{
    struct tm local;
    localtime_r(&now, &local);
    print_day(start->mday, start->hour, start->min, start->sec);
    print_day(local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return count_day(start, now);
}

// ---- shell commands ----

void run_command(const char* command)
{
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) {
        printf("can't run %s.\n", command);
        return;
    }
    pclose(pipe);
}

// ---- discovery ----

std::vector<std::string> list_devices(const char* pattern)
{
    // glob(3) rather than "ls" through the shell: the pattern comes from the command line and
    // must never reach a shell. glob sorts like ls in the C locale: ttyUSB10 before ttyUSB2.
    std::vector<std::string> names;
    glob_t found;
    memset(&found, 0, sizeof found);
    if (glob(pattern, 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            names.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
    return names;
}

int auto_scan(int list[MAX_BOARDS], uint8_t cmd)
{
    printf("%s enter.\n", "auto_scan");
    std::vector<std::string> names = list_devices(device_pattern);
    std::string listing;
    for (const std::string& name : names)
        listing += name + "\n";
    printf("%s.\n", listing.c_str());

    int taken = 0;
    for (const std::string& name_text : names) {
        const char* name = name_text.c_str();
        printf("%s\n", name);
        int fd = init_uart(name, LINE_RATE);
        if (fd == -1)
            continue;
        if (send_to_uart(fd, cmd) != 0) {
            close(fd);
            continue;
        }
        if (send_to_uart(fd, CMD_SOUND_ON) == 0) {
            printf("[ %s ] : ****DISABLE_REBOOT_24R: %s ****\n", get_time(), name);
            write_log("DISABLE_REBOOT_24R, %s ****\n", name);
        }
        if (is_zarvon_watchdog(fd)) {
            printf("is_zarvon_watchdog.\n");
        } else {
            printf("isn't_zarvon_watchdog,reboot computer.\n");
            run_command("shutdown -r now");
        }
        printf("[ %s ] : ****watch_dog is connected: %s ****\n", get_time(), name);
        write_log("watch_dog is connected, %s ****\n", name);
        if (taken >= MAX_BOARDS) {
            printf("Error: too much equipment.\n");
            write_log("Error: too much equipment.\n");
            close(fd);
        } else {
            list[taken++] = fd;
        }
    }
    printf("count = %d.\n", taken);
    return taken;
}

// ---- process check ----

bool judge_process_output(const char* output)
{
    printf("%s\n", output);
    printf("tmp_buffer %d.\n", static_cast<int>(strlen(output)));
    if (strstr(output, "is_run=false") != nullptr) {
        ++monitor_count;
        printf("[ %s ] : process is not running, monitor_count =  : %d\n", get_time(), monitor_count);
        write_log("process is not running. monitor_count :%d\n", monitor_count);
    }
    if (strstr(output, "is_run=true") != nullptr) {
        monitor_count = 0;
        printf("[ %s ] : process is running .\n", get_time());
    }
    if (monitor_count < PROCESS_RESTART_THRESHOLD)
        return false;
    monitor_count = 0;
    printf("[ %s ] : process is not running, restart now : %d.\n", get_time(), monitor_count);
    write_log("process is not running. restart now.\n");
    write_log("reboot computer.\n");
    printf("reboot computer.\n");
    return true;
}

void monitor()
{
    char output[PROCESS_OUTPUT_MAX + 1];
    memset(output, 0, sizeof output);
    FILE* pipe = popen("sh monitor_process.sh", "r");
    if (pipe == nullptr) {
        printf("can't run %s.\n", "sh monitor_process.sh");
        return;
    }
    size_t have = 0;
    while (have < PROCESS_OUTPUT_MAX) {
        size_t n = fread(output + have, 1, PROCESS_OUTPUT_MAX - have, pipe);
        if (n == 0)
            break;
        have += n;
    }
    // Only the first 500 bytes count, but the rest is read and dropped: a script left blocked
    // on a full pipe would keep pclose, and with it every keep-alive, waiting for ever.
    char rest[512];
    while (fread(rest, 1, sizeof rest, pipe) > 0) {
    }
    pclose(pipe);
    // A NUL byte in the output ends the text there, as it would for any C string.
    if (judge_process_output(output))
        run_command("shutdown -r now");
}

// ---- main ----

int watch_dog_main(int argc, char* argv[])
{
    // The trace is read through pipes (journal, demo, tests): one line as it happens.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // The log file's place is needed before the first entry, so the words are read first;
    // the settings they give are tested only after the start lines and the word count.
    watch_dog_options options = parse_options(argc, argv);
    log_file_path = options.log_file;
    device_pattern = options.devices;

    printf("[ %s ] : *******system start*********.\n", get_time());
    printf("WDG_VERSION: %02x \n ", WDG_VERSION);
    write_log("[ %s ] : *******system start*********.\n", get_time());
    write_log("WDG_VERSION: %02x \n ", WDG_VERSION);

    if (argc - 1 < 4) {
        printf("Usage: %s watch_dog_timeout(second,10-1270), scan_process_time(second), "
               "restart_pc_days(days).\n",
               argv[0]);
        printf("for example: %s -t 180 -s 30 -r 1\n", argv[0]);
        return -1;
    }

    int32_t timeout_seconds = options.timeout_tens * 10;
    printf("watch dog time : %d, scan process time : %d, restart pc days : %d.\n", timeout_seconds,
           options.process_scan, options.restart_days);
    set_param = {timeout_seconds, options.process_scan, options.restart_days};
    write_log("timeout_restart(s):%d,scan process time(s):%d,restart pc days:%d.\n",
              timeout_seconds, options.process_scan, options.restart_days);

    if (!options_accepted(options)) {
        printf("Usage Error.\n");
        write_log("Usage Error. watch dog time : %s, scan process time : %s, "
                  "restart pc days : %s.\n",
                  options.timeout_word ? options.timeout_word : "180",
                  options.process_scan_word ? options.process_scan_word : "30",
                  options.restart_days_word ? options.restart_days_word : "1");
        return -1;
    }

    day_clock start = start_day_clock(time(nullptr));
    print_day(start.mday, start.hour, start.min, start.sec);

    int boards[MAX_BOARDS];
    int board_count = auto_scan(boards, CMD_PROBE);
    for (int i = 0; i < board_count; ++i) {
        if (send_to_uart(boards[i], static_cast<uint8_t>(options.timeout_tens)) == 0)
            printf("set timeout successful.\n");
    }

    int32_t pending = options.restart_now;
    for (;;) {
        if (board_count == 0) {
            printf("there is not uart device.\n");
            board_count = auto_scan(boards, CMD_PROBE);
        } else {
            for (int i = 0; i < board_count; ++i) {
                bool drop = false;
                if (send_to_uart(boards[i], CMD_PROBE) < 0) {
                    ++fail_time;
                    drop = fail_time > 1;
                    printf("feed_dog error.\n");
                }
                if (pending != 0) {
                    if (send_to_uart(boards[i], static_cast<uint8_t>(pending & 0xFF)) < 0)
                        printf("restart_watchdog error.\n");
                    else
                        pending = 0;
                }
                if (drop) {
                    for (int j = 0; j < board_count; ++j)
                        close(boards[j]);
                    board_count = 0;
                    break;
                }
            }
        }

        sleep(1);

        if (options.process_scan > 9 && ++count >= options.process_scan) {
            monitor();
            count = 0;
        }

        if (options.restart_days > 0 && is_hour_24_later(&start, time(nullptr))) {
            ++days_count;
            if (days_count >= options.restart_days) {
                write_log("reboot computer.");
                printf("reboot computer.\n");
                run_command("shutdown -r now");
            }
        }
    }
}
