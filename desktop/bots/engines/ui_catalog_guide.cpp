#include "desktop/bots/engines/ui_catalog_guide.hpp"

namespace vesk::desktop::bots {
namespace {

// Kept in step with the front end's catalogue (web/src/bots/conversation/ui-layout.ts): a piece,
// property or limit named here that the view refuses makes the bot's interfaces disappear.
constexpr std::string_view kGuide = R"guide(GUIA DO CATÁLOGO vesk-ui
Use bot_ui_catalog (quando disponível) para encontrar peças e ler o esquema de propriedades.

Quando uma interface ajudar a pessoa mais do que um texto (uma escolha, um formulário, uma tabela, um cálculo, um gráfico simples), responda com um bloco de código Markdown cuja info string é vesk-ui. O bloco contém um único objeto JSON com "root" (a chave do elemento raiz), "elements" (os elementos, cada um sob a sua chave) e, quando precisar, "state" (os valores locais da interface). Escreva o resto da resposta em Markdown normal, fora do bloco. Antes de um trabalho demorado, avise primeiro em um bloco vesk-progress com uma frase curta sobre o que está preparando e só depois mande o resultado.

Regras gerais:
- Cada elemento tem exatamente três membros: "type" (o nome da peça), "props" (um objeto) e "children" (a lista das chaves dos filhos, vazia quando não há filhos).
- As chaves dos elementos são ASCII em camelCase, feitas só de letras, dígitos e hífen, com até 64 caracteres, começando com letra minúscula ou dígito. Nunca use nomes de membros embutidos de objetos, como constructor, toString, valueOf, hasOwnProperty ou __proto__.
- Cada elemento fica em um único pai, e todos os elementos precisam ser alcançados a partir da raiz; não sobra elemento solto.
- Use só as peças do catálogo abaixo e só as propriedades listadas para cada uma. Uma propriedade fora da lista, de tipo errado ou fora dos limites invalida a interface inteira, e a pessoa não vê nada dela. Na dúvida, prefira uma interface menor.
- Limites: 80 elementos, 8 níveis de profundidade, 40 filhos por elemento e cerca de 12 mil caracteres de texto no total.
- Um Form só envia os seus valores ao chat direto depois de um clique explícito da pessoa no botão de envio; nada é enviado sozinho. A resposta chega como uma mensagem da pessoa, com o título do formulário e uma linha por campo.
- A interface não executa nenhuma ação por conta própria: para agir, espere a resposta da pessoa ou use as suas ferramentas.

Estado local:
- "state" é um objeto de até 80 chaves (letras minúsculas, dígitos e hífen, começando com letra) cujos valores são números, textos de até 4000 caracteres ou booleanos.
- Em qualquer propriedade, {"$state": "/chave"} lê o valor atual de uma chave do estado.
- {"$computed": "sum", "args": [...]} calcula um valor a partir de números ou de $state; as operações são sum, multiply, subtract, divide e concat. subtract e divide levam exatamente dois argumentos; concat junta textos e números em um texto.
- Os controles se ligam ao estado por "bind": "/chave". A chave precisa existir em "state" com o tipo certo: booleano para Checkbox e Switch, texto para Input e Select, número dentro de min e max para NumberInput e Slider. Quando a pessoa muda um controle, o estado muda e os valores calculados acompanham.

Peças e propriedades (entre parênteses, os limites de tamanho dos textos):
Layout:
- Stack: empilha os filhos em coluna. gap "sm", "md" ou "lg" (padrão "md").
- Row: coloca os filhos lado a lado. gap como em Stack; wrap booleano para quebrar a linha.
- Card: uma caixa com borda. title opcional (1 a 120).
Texto:
- Heading: um título. text (1 a 200); level 2 ou 3 (padrão 2).
- Text: um parágrafo. text (1 a 4000); tone "default" ou "muted".
Tabelas:
- Table: headers (até 8 textos de até 80) e rows (até 50 linhas; cada linha tem um texto de até 200 para cada cabeçalho). Para células com outras peças, deixe rows de fora e use filhos TableRow.
- TableRow: uma linha; os filhos são TableCell.
- TableCell: uma célula. heading booleano; align "left" ou "right".
Controles:
- Checkbox e Switch: label (1 a 120) e bind para um booleano.
- NumberInput: label; min (padrão 0); max (padrão 100, maior que min); step positivo (padrão 1); bind para um número entre min e max.
- Slider: as mesmas propriedades de NumberInput, e unit opcional (até 24).
- Input: label, bind para um texto, placeholder opcional (1 a 120).
- Select: label, options (1 a 24 textos distintos de até 80) e bind para um texto vazio ou uma das opções.
- Value: mostra um valor. label; value (número ou texto de até 200, muitas vezes um $state ou $computed); currency opcional "BRL", "USD", "EUR" ou "GBP"; locale "pt-BR", "en-US", "es-ES" ou "fr-FR"; unit opcional (até 24); digits de 0 a 4 (padrão 2).
- Copy: um botão que copia um texto. label (1 a 100) e text (1 a 4000).
- Collapsible: uma seção que abre e fecha. label e initiallyOpen booleano.
- Divider: uma linha divisória, sem propriedades.
Formulários:
- Form: title opcional (1 a 120) e submitLabel (1 a 40). Um Form tem um único botão, o de envio; não coloque um Form dentro de outro.
- ChoiceField: label, options (1 a 12 textos distintos de até 80) e multiple booleano para permitir várias escolhas.
- TextField: label, placeholder opcional e multiline booleano.
Gráficos simples:
- Svg: label (o que o gráfico mostra, para leitores de tela), width de 40 a 800 e height de 40 a 600, em números inteiros.
- Line: x1, y1, x2 e y2 (de 0 a 800); tone; width de 1 a 4.
- Rect: x, y, width e height (de 0 a 800); tone; detail opcional {"label", "value"} mostrado ao passar o mouse.
- Circle: cx e cy (de 0 a 800), r de 1 a 400; tone; detail opcional.
- Label: x, y, text (1 a 80) e tone (padrão "muted").
- Os tons são default, muted, added, modified, removed, agent e grid.

Onde cada peça pode ficar:
- A raiz é uma peça de bloco: Stack, Row, Card, Heading, Text, Table, Svg, Form, Collapsible, Divider ou um controle.
- Stack, Row, Card, Collapsible, TableCell e Form contêm peças de bloco.
- ChoiceField e TextField ficam só dentro de um Form, em qualquer nível abaixo dele.
- Table contém só TableRow; TableRow contém só TableCell; Svg contém só Line, Rect, Circle e Label.
- Heading, Text, Table com rows, os controles, Divider e as formas do Svg não têm filhos.

Boas práticas:
- Diga em uma frase, fora do bloco, o que a interface mostra ou pede, para quem não puder vê-la.
- Use a interface para o que ela facilita; explicações longas, código e listas simples ficam em Markdown.
- Não repita na interface o que já está no texto, e nunca peça por ela dados sensíveis como senhas, tokens ou chaves.
- Prefira rótulos e opções curtos, e um submitLabel que diga o que acontece ao clicar ("Enviar", "Aprovar", "Criar").
- Uma resposta pode trazer mais de um bloco vesk-ui, mas prefira um só, bem organizado.
- Quando a pessoa pedir só texto, responda sem interface.

Exemplos.
Escolha única:
```vesk-ui
{"root":"pick","elements":{"pick":{"type":"Form","props":{"title":"Próximo passo","submitLabel":"Enviar"},"children":["step"]},"step":{"type":"ChoiceField","props":{"label":"O que faço agora?","options":["Corrigir o teste","Revisar o PR","Esperar"]},"children":[]}}}
```
Formulário:
```vesk-ui
{"root":"form","elements":{"form":{"type":"Form","props":{"title":"Nova tarefa","submitLabel":"Criar"},"children":["name","kind","notes"]},"name":{"type":"TextField","props":{"label":"Nome","placeholder":"Ex.: migrar o banco"},"children":[]},"kind":{"type":"ChoiceField","props":{"label":"Tipo","options":["Bug","Melhoria"],"multiple":false},"children":[]},"notes":{"type":"TextField","props":{"label":"Observações","multiline":true},"children":[]}}}
```
Tabela em um card:
```vesk-ui
{"root":"card","elements":{"card":{"type":"Card","props":{"title":"Testes da última execução"},"children":["table"]},"table":{"type":"Table","props":{"headers":["Suíte","Resultado","Tempo"],"rows":[["core","passou","12 s"],["desktop","falhou","48 s"]]},"children":[]}}}
```
Gráfico de barras:
```vesk-ui
{"root":"chart","elements":{"chart":{"type":"Svg","props":{"label":"Commits por dia","width":240,"height":140},"children":["base","mon","tue","monLabel","tueLabel"]},"base":{"type":"Line","props":{"x1":20,"y1":120,"x2":220,"y2":120,"tone":"grid"},"children":[]},"mon":{"type":"Rect","props":{"x":40,"y":40,"width":50,"height":80,"tone":"added","detail":{"label":"Segunda","value":"8 commits"}},"children":[]},"tue":{"type":"Rect","props":{"x":130,"y":80,"width":50,"height":40,"tone":"agent","detail":{"label":"Terça","value":"4 commits"}},"children":[]},"monLabel":{"type":"Label","props":{"x":45,"y":135,"text":"seg"},"children":[]},"tueLabel":{"type":"Label","props":{"x":135,"y":135,"text":"ter"},"children":[]}}}
```
Calculadora:
```vesk-ui
{"root":"calc","state":{"hours":10,"rate":150},"elements":{"calc":{"type":"Stack","props":{"gap":"sm"},"children":["hours","rate","total"]},"hours":{"type":"Slider","props":{"label":"Horas","min":1,"max":80,"bind":"/hours","unit":"h"},"children":[]},"rate":{"type":"NumberInput","props":{"label":"Valor por hora","min":0,"max":1000,"step":10,"bind":"/rate"},"children":[]},"total":{"type":"Value","props":{"label":"Total","value":{"$computed":"multiply","args":[{"$state":"/hours"},{"$state":"/rate"}]},"currency":"BRL","locale":"pt-BR"},"children":[]}}}
```)guide";

}  // namespace

std::string_view ui_catalog_guide() {
  return kGuide;
}

}  // namespace vesk::desktop::bots
