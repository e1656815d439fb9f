#include "host_app.h"

int main(int argc, char** argv) {
    CHostApp app(argc, argv);
    return app.Run();
}
