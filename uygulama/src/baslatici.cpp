// Başlatıcı: uygulama modülünün main'ini çağırır ve onun koduyla çıkar.
#include "uygulama/main.hpp"

int main(int argc, char** argv) { return uygulama::main(argc, argv); }
