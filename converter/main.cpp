// PELLQUIN.EXE takes no arguments: it is run in WildCat's directory before the door.
#include "converter/converter.h"
#include "platform/process.h"

int main()
{
    kestrova::platform::exit_process(kestrova::converter::run_converter());
}
