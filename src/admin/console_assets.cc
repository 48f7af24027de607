// The console's style sheet and script. The pages work without the script
// (every action is a plain form POST); the script adds the questions, the
// live activity list and the row buttons of the device list.
#include "admin/console_assets.h"

namespace kelmar {

// Raw string literal: the "css" delimiter lets the sheet hold quotes and backslashes unescaped,
// and the text ends only at the closing )css" sequence, so it starts with a newline. Most rules
// style plain elements. The #actividad rule caps the fifth column of the activity table at 40em
// and lets its text break anywhere, so long entries wrap instead of widening the table. .barra and
// .estado lay out button and status rows as wrapping flex rows.
const char kConsoleCss[] = R"css(
body{font-family:system-ui,sans-serif;margin:0;color:#222;background:#f6f6f4}
header{background:#2d4a6b;color:#fff;padding:.5em 1em;display:flex;gap:1em;align-items:center}
header a{color:#fff}
header form{display:inline;margin:0}
main{padding:1em}
h1{font-size:1.3em;margin:.2em 0 .6em}
.aviso{background:#fff3cd;border:1px solid #e0c060;padding:.5em 1em;margin:0}
.error{color:#a00}
.ok{color:#060}
table{border-collapse:collapse;background:#fff}
th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#e8e8e4}
#actividad td:nth-child(5){max-width:40em;overflow-wrap:anywhere}
.barra{display:flex;flex-wrap:wrap;gap:.5em;margin:.5em 0}
.barra form{margin:0}
.estado{display:flex;gap:1.5em;margin:.5em 0;flex-wrap:wrap}
.mensaje{font-family:monospace;background:#fff;border:1px solid #ccc;padding:2px 6px}
button,.boton{padding:.3em .8em;cursor:pointer}
dialog h2{font-size:1.1em;margin-top:0}
)css";

// pregunta shows a modal dialog that is removed once answered; Escape fires "cancel", which is
// stopped and counts as No. The submit handler asks only when the pressed button or the form has
// data-pregunta and the form is not yet marked data-confirmado. Because f.submit() sends no
// submitter, the button's name and value go in as a hidden input. "agregar-filas" adds five rows
// numbered from the form's filas field: with filas at 3 it names usuario_3 to usuario_7 and sets
// filas to 8. The activity poll runs every second, skips a tick while a request is pending,
// prepends new rows, keeps at most 1000 and ignores failed replies.
const char kConsoleJs[] = R"js(
'use strict';
(function () {
  // A question titled "Atención" with "Sí" and "No"; `porDefecto` "no"
  // puts the focus on "No". Resolves to true on "Sí".
  function pregunta(texto, porDefecto) {
    return new Promise(function (resolver) {
      var d = document.createElement('dialog');
      var h = document.createElement('h2');
      h.textContent = 'Atención';
      var p = document.createElement('p');
      p.textContent = texto;
      var si = document.createElement('button');
      si.type = 'button';
      si.textContent = 'Sí';
      var no = document.createElement('button');
      no.type = 'button';
      no.textContent = 'No';
      d.append(h, p, si, no);
      document.body.append(d);
      function fin(valor) { d.close(); d.remove(); resolver(valor); }
      si.addEventListener('click', function () { fin(true); });
      no.addEventListener('click', function () { fin(false); });
      d.addEventListener('cancel', function (e) { e.preventDefault(); fin(false); });
      d.showModal();
      (porDefecto === 'no' ? no : si).focus();
    });
  }

  document.addEventListener('submit', function (e) {
    var f = e.target;
    var b = e.submitter;
    var texto = (b && b.dataset.pregunta) || f.dataset.pregunta;
    if (!texto || f.dataset.confirmado) return;
    e.preventDefault();
    var defecto = (b && b.dataset.defecto) || f.dataset.defecto;
    pregunta(texto, defecto).then(function (ok) {
      if (!ok) return;
      f.dataset.confirmado = '1';
      if (b && b.name) {
        var i = document.createElement('input');
        i.type = 'hidden';
        i.name = b.name;
        i.value = b.value;
        f.append(i);
      }
      f.submit();
    });
  });

  document.addEventListener('click', function (e) {
    var b = e.target.closest('button[data-accion]');
    if (!b) return;
    if (b.dataset.accion === 'eliminar-fila') {
      pregunta(b.dataset.pregunta, 'no').then(function (ok) {
        if (!ok) return;
        b.closest('tr').querySelectorAll('input[type=text]').forEach(function (i) { i.value = ''; });
      });
    } else if (b.dataset.accion === 'agregar-filas') {
      var f = b.form;
      var cuerpo = f.querySelector('tbody');
      var n = parseInt(f.elements.filas.value, 10);
      for (var k = 0; k < 5; k++, n++) {
        var tr = document.createElement('tr');
        tr.innerHTML = '<td><input type="text" maxlength="3" size="4"></td>' +
          '<td><input type="text" maxlength="50" size="40"></td><td></td>';
        var ins = tr.querySelectorAll('input');
        ins[0].name = 'usuario_' + n;
        ins[1].name = 'maquina_' + n;
        cuerpo.append(tr);
      }
      f.elements.filas.value = n;
    }
  });

  var tabla = document.getElementById('actividad');
  if (tabla) {
    var ultimo = tabla.dataset.ultimo;
    var cuerpo = tabla.querySelector('tbody');
    var enCurso = false;
    setInterval(function () {
      if (enCurso) return;
      enCurso = true;
      fetch('/api/actividad?desde=' + encodeURIComponent(ultimo), {credentials: 'same-origin'})
        .then(function (r) { return r.ok ? r.json() : null; })
        .then(function (datos) {
          if (!datos) return;
          ultimo = datos.ultimo;
          datos.filas.forEach(function (fila) {
            var tr = document.createElement('tr');
            fila.forEach(function (valor) {
              var td = document.createElement('td');
              td.textContent = valor;
              tr.append(td);
            });
            cuerpo.prepend(tr);
          });
          while (cuerpo.rows.length > 1000) cuerpo.deleteRow(-1);
          var m = document.getElementById('mensaje');
          if (m) m.textContent = datos.mensaje;
          var s = document.getElementById('log-sql');
          if (s) s.textContent = datos.sql;
          var v = document.getElementById('log-eventos');
          if (v) v.textContent = datos.eventos;
          // Another operator may have flipped a switch: ask the right way.
          var bs = document.getElementById('boton-sql');
          if (bs) bs.form.dataset.pregunta = 'Desea ' +
            (datos.sql.endsWith('ON') ? 'desactivar' : 'activar') +
            ' el log de consultas SQL? (F7)';
          var be = document.getElementById('boton-eventos');
          if (be) be.form.dataset.pregunta = 'Desea ' +
            (datos.eventos.endsWith('ON') ? 'desactivar' : 'activar') +
            ' el log de eventos?';
        })
        .catch(function () {})
        .finally(function () { enCurso = false; });
    }, 1000);
  }
})();
)js";

}  // namespace kelmar
