// An offscreen OpenGL context of Mesa's OSMesa for the tests and benchmarks
// that render the kernel's drawing for real: the drawing table
// (display/displayGl.h) and the few calls the caller makes itself are filled
// from OSMesaGetProcAddress, since libGL's dispatch does not reach an OSMesa
// context. Only with QUENLOW_HAVE_OSMESA (src/display/CMakeLists.txt).
#pragma once

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "display/displayGl.h"

namespace osmesa {

// The OpenGL calls the test itself makes, from the same context.
struct SetupGl {
  void (*viewport)(int, int, int, int);
  void (*matrixMode)(unsigned int);
  void (*loadIdentity)();
  void (*ortho)(double, double, double, double, double, double);
  void (*enable)(unsigned int);
  void (*disable)(unsigned int);
  void (*clearColor)(float, float, float, float);
  void (*clear)(unsigned int);
  void (*depthFunc)(unsigned int);
  void (*readPixels)(int, int, int, int, unsigned int, unsigned int, void*);
  void (*finish)();
  void (*genTextures)(int, unsigned int*);
  void (*bindTexture)(unsigned int, unsigned int);
  void (*texImage2D)(unsigned int, int, int, int, int, int, unsigned int, unsigned int, const void*);
  void (*texParameteri)(unsigned int, unsigned int, int);
  void (*texEnvi)(unsigned int, unsigned int, int);
  void (*deleteTextures)(int, const unsigned int*);
};

template <typename F>
bool Load(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(OSMesaGetProcAddress(name));
  return *slot != nullptr;
}

// An offscreen RGBA context of w x h pixels with a depth buffer, current
// while the object lives, and the drawing table filled from it.
class OffscreenGl {
 public:
  OffscreenGl(int w, int h) : w_(w), h_(h), pixels_(static_cast<size_t>(w) * h * 4) {
    ctx_ = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (ctx_ == nullptr) return;
    if (!OSMesaMakeCurrent(ctx_, pixels_.data(), GL_UNSIGNED_BYTE, w, h)) return;
    ok_ = LoadTable() && LoadSetup();
    if (!ok_) return;
    DisplayGlSetTable(&table_);
    gl_.viewport(0, 0, w, h);
    gl_.disable(GL_LIGHTING);
    gl_.disable(GL_CULL_FACE);
    gl_.disable(GL_BLEND);
    gl_.enable(GL_DEPTH_TEST);
    gl_.depthFunc(GL_LEQUAL);
  }
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;
  ~OffscreenGl() {
    DisplayGlSetTable(nullptr);
    if (ctx_ == nullptr) return;
    OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
    OSMesaDestroyContext(ctx_);
  }
  bool ok() const { return ok_; }
  const SetupGl& gl() const { return gl_; }

  // An orthographic view from above of x in [x0, x1], y in [y0, y1].
  void View(double x0, double x1, double y0, double y1) {
    gl_.matrixMode(GL_PROJECTION);
    gl_.loadIdentity();
    gl_.ortho(x0, x1, y0, y1, -100, 100);
    gl_.matrixMode(GL_MODELVIEW);
    gl_.loadIdentity();
    gl_.clearColor(0, 0, 0, 0);
    gl_.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    x0_ = x0;
    y0_ = y0;
    sx_ = w_ / (x1 - x0);
    sy_ = h_ / (y1 - y0);
  }

  // RGBA of the pixel under the world point (x, y).
  std::tuple<int, int, int, int> At(double x, double y) {
    gl_.finish();
    const int px = static_cast<int>((x - x0_) * sx_);
    const int py = static_cast<int>((y - y0_) * sy_);
    uint8_t p[4] = {0, 0, 0, 0};
    gl_.readPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  std::vector<uint8_t> Frame() {
    gl_.finish();
    std::vector<uint8_t> out(static_cast<size_t>(w_) * h_ * 4);
    gl_.readPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  bool LoadTable() {
    return Load(&table_.begin, "glBegin") && Load(&table_.end, "glEnd") && Load(&table_.vertex3dv, "glVertex3dv") &&
           Load(&table_.vertex3f, "glVertex3f") && Load(&table_.normal3f, "glNormal3f") &&
           Load(&table_.normal3dv, "glNormal3dv") && Load(&table_.color3f, "glColor3f") &&
           Load(&table_.color3d, "glColor3d") && Load(&table_.color4d, "glColor4d") &&
           Load(&table_.color3ub, "glColor3ub") && Load(&table_.pointSize, "glPointSize") &&
           Load(&table_.lineWidth, "glLineWidth") && Load(&table_.getFloatv, "glGetFloatv") &&
           Load(&table_.getIntegerv, "glGetIntegerv") && Load(&table_.rasterPos3d, "glRasterPos3d") &&
           Load(&table_.rasterPos4i, "glRasterPos4i") && Load(&table_.pixelStorei, "glPixelStorei") &&
           Load(&table_.pixelZoom, "glPixelZoom") && Load(&table_.drawPixels, "glDrawPixels") &&
           Load(&table_.color4f, "glColor4f") && Load(&table_.texCoord2f, "glTexCoord2f") &&
           Load(&table_.getTexLevelParameterfv, "glGetTexLevelParameterfv") &&
           Load(&table_.matrixMode, "glMatrixMode") && Load(&table_.pushMatrix, "glPushMatrix") &&
           Load(&table_.multMatrixd, "glMultMatrixd") && Load(&table_.popMatrix, "glPopMatrix");
  }
  bool LoadSetup() {
    return Load(&gl_.viewport, "glViewport") && Load(&gl_.matrixMode, "glMatrixMode") &&
           Load(&gl_.loadIdentity, "glLoadIdentity") && Load(&gl_.ortho, "glOrtho") && Load(&gl_.enable, "glEnable") &&
           Load(&gl_.disable, "glDisable") && Load(&gl_.clearColor, "glClearColor") && Load(&gl_.clear, "glClear") &&
           Load(&gl_.depthFunc, "glDepthFunc") && Load(&gl_.readPixels, "glReadPixels") &&
           Load(&gl_.finish, "glFinish") && Load(&gl_.genTextures, "glGenTextures") &&
           Load(&gl_.bindTexture, "glBindTexture") && Load(&gl_.texImage2D, "glTexImage2D") &&
           Load(&gl_.texParameteri, "glTexParameteri") && Load(&gl_.texEnvi, "glTexEnvi") &&
           Load(&gl_.deleteTextures, "glDeleteTextures");
  }

  int w_, h_;
  std::vector<uint8_t> pixels_;
  OSMesaContext ctx_ = nullptr;
  bool ok_ = false;
  DisplayGlTable_t table_{};
  SetupGl gl_{};
  double x0_ = 0, y0_ = 0, sx_ = 1, sy_ = 1;
};

}  // namespace osmesa
