// uart_watchdog's entry point.
#include "watch_dog.h"

int main(int argc, char* argv[])
{
    return watch_dog_main(argc, argv);
}
