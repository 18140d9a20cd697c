// The application object: starts the one main window.
#pragma once

#include <QApplication>

#include "app/system_entropy.h"

namespace kelmora {

class CKelmoraApp : public QApplication {
public:
    CKelmoraApp(int& argc, char** argv);

    // Creates, lays out and shows the main window; false if it cannot be made.
    bool InitInstance();

private:
    SystemEntropy m_entropy;  // the game's randomness, for the life of the process
};

}  // namespace kelmora
