// Renders the icon's SVG into a square PNG at build time: render_icon IN.svg SIZE OUT.png
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: render_icon IN.svg SIZE OUT.png\n", stderr);
        return 2;
    }
    // The SVG is loaded from the first argument. A missing or unparsable file leaves the renderer
    // invalid, which the check below turns into exit code 1.
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    // atoi gives 0 for text that is not a number, so a bad size also fails the size <= 0 check.
    const int size = std::atoi(argv[2]);
    if (!svg.isValid() || size <= 0) {
        std::fprintf(stderr, "render_icon: cannot render %s at %s px\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared to transparent first; areas the SVG
    // does not paint stay see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    // The painter is ended before saving so that all its drawing has reached the image.
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
