/*
 * Copies the company, VAT, stock warehouses, version and last date from the context's start-up
 * data, or keeps the defaults when that data is absent.
 */
#include "mobile/mobile_settings.h"

#include "core/conventions.h"
#include "core/settings.h"

namespace kelmar {

MobileSettings ReadMobileSettings(const Context& ctx) {
  MobileSettings s;
  if (ctx.inicio == nullptr) return s;
  const TInicio& ini = *ctx.inicio;
  s.empresa = ini.Empresa();
  s.iva = ini.Iva;
  s.bodegas_stock = ini.cbodegasstock;
  s.version = ini.Version;
  s.ult_fecha = DTOC(ini.UltFecha);
  return s;
}

}  // namespace kelmar
