// SPDX-License-Identifier: GPL-3.0-or-later
// Which wallpaper file the desktop names, from its own settings files. Each test runs in its own
// process (CTest), so the environment it sets is read fresh by GSettings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Linux/Desktop/DesktopPicture.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;
using travo::test::writeText;
namespace fs = std::filesystem;

namespace {

// GNOME's schema says nothing here (an empty in-memory backend gives its built-in default,
// which names a file that is not on this machine or is not the picture on screen).
void isolate(const TempDir& home, const char* desktop) {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", desktop, 1);
}

TEST(DesktopPicture, PlasmaNamesItsImageWallpaper) {
    TempDir home;
    isolate(home, "KDE");
    writeText(home / "pictures" / "plasma.webp", "x");
    writeText(home / "config" / "plasma-org.kde.plasma.desktop-appletsrc",
              "[Containments][1]\nwallpaperplugin=org.kde.image\n\n"
              "[Containments][1][Wallpaper][org.kde.color][General]\nColor=0,0,0\n\n"
              "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file://" +
                  (home / "pictures" / "plasma.webp").string() + "\n");
    EXPECT_EQ(platform::desktopPictureFile(), home / "pictures" / "plasma.webp");
}

TEST(DesktopPicture, XfceNamesItsLastImage) {
    TempDir home;
    isolate(home, "XFCE");
    writeText(home / "pictures" / "xfce.png", "x");
    writeText(home / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-desktop.xml",
              "<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
              "  <property name=\"backdrop\" type=\"empty\">\n"
              "    <property name=\"last-image\" type=\"string\" value=\"" +
                  (home / "pictures" / "xfce.png").string() + "\"/>\n  </property>\n</channel>\n");
    EXPECT_EQ(platform::desktopPictureFile(), home / "pictures" / "xfce.png");
}

TEST(DesktopPicture, AFileThatIsNotThereIsNoPicture) {
    TempDir home;
    isolate(home, "KDE");
    writeText(home / "config" / "plasma-org.kde.plasma.desktop-appletsrc",
              "[Containments][1][Wallpaper][org.kde.image][General]\nImage=/nowhere/gone.jpg\n");
    auto file = platform::desktopPictureFile();
    EXPECT_TRUE(!file || fs::exists(*file)) << file->string();
}

}  // namespace
